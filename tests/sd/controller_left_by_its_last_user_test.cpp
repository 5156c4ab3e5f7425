// The controller's registers keep what its last user wrote: the block driver
// of an earlier card, or the boot loader's card probe. Activation stores its
// whole values over whatever they hold (the start register too: a block driver
// unloaded for a reload leaves the controller running with its own value),
// and ORs its bits into the two registers whose other bits it keeps.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using ControllerLeftByItsLastUserTest = SdDriverTest;

TEST_F(ControllerLeftByItsLastUserTest, ActivationStoresWhateverTheRegistersHeld) {
  LoadDriverAndSettle();
  hh->insert_card();
  const uint32_t left[] = {0xFFFFFFFFu, 0x5A5AA5A5u};
  for (uint32_t junk : left) {
    SCOPED_TRACE(testing::Message() << std::hex << junk);
    for (uint32_t offset : {0x30u, 0x38u, 0x3Cu, 0x40u, 0x54u, 0x58u, 0x5Cu, 0x64u}) hh->sd_slot().poke(offset, junk);
    hh->call([] { return ActivateSdDriver(); });
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x30, 2}, {0x38, 0}, {0x3C, 0}, {0x40, junk | 0xFFF}, {0x54, 0x2000},
        {0x58, 0}, {0x5C, 0x4000}, {0x64, junk | 0xFFF}};
    for (const auto& [offset, value] : expected) {
      EXPECT_EQ(value, hh->sd_slot().peek(offset)) << "register +0x" << std::hex << offset;
    }
    hh->call([] { return DeactivateSdDriver(g_Driver.SdDeviceHandle); });
  }
}

}  // namespace
}  // namespace vh::test
