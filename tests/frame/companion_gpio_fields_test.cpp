// Initialisation sets the companion GPIO block's fields by read-modify-write:
// each field ends at its value whatever the register held before the load.
// (Other steps of the start own other bits of these registers.)
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using CompanionGpioFieldsTest = HandheldTest;

struct Field {
  uint32_t offset;
  uint32_t clear;  // the field's bits
  uint32_t set;    // its value
};
const Field kFields[] = {
    {0x04, 0x3u, 0x2u},
    {0x10, 0xFFF00000u, 0x0u},
    {0x4C, 0x0u, 0xFu},
    {0x68, 0xFFFF0000u, 0x000F0000u},
    {0x70, 0x0u, 0x100u},
};

TEST_F(CompanionGpioFieldsTest, EachFieldEndsAtItsValueWhateverItHeld) {
  for (uint32_t preset : {0x00000000u, 0xFFFFFFFFu, 0x5A5A5A5Au, 0xA5A5A5A5u}) {
    SCOPED_TRACE(testing::Message() << std::hex << preset);
    TearDown();
    SetUp();
    for (const Field& f : kFields) hh->cpn_gpio().write32(f.offset, preset);
    LoadDriver();
    for (const Field& f : kFields) {
      SCOPED_TRACE(testing::Message() << "+0x" << std::hex << f.offset);
      EXPECT_EQ(f.set, hh->cpn_gpio().read32(f.offset) & (f.clear | f.set));
    }
  }
}

}  // namespace
}  // namespace vh::test
