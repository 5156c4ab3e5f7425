// Codes that read no input and write no output succeed when the caller gives
// no buffers at all.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

using CodesWithoutBuffersTest = PackTest;

TEST_F(CodesWithoutBuffersTest, SucceedWithNoneGiven) {
  for (DWORD code : {1u, 2u, 3u, 6u, 8u, 9u, 11u, 12u, 13u}) {
    IoctlOutcome o = Ioctl(code);
    EXPECT_TRUE(o.result) << "code " << code;
    EXPECT_EQ(kUntouchedError, o.last_error) << "code " << code;
  }
}

}  // namespace
}  // namespace vh::test
