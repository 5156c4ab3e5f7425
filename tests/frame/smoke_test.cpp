#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {
using InitTest = HandheldTest;
TEST_F(InitTest, LoadsAndUnloads) {
  LoadDriver();
  hh->run_for(seconds(12));
}
}  // namespace
}  // namespace vh::test
