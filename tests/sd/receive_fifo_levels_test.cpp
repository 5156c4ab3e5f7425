// Activation empties the SD controller's receive FIFO at any fill level, up to
// its full depth of 127 words: every bit of the level field counts, and only
// those: the status register's other bits are the controller's own flags,
// which its last user may have left set.
#include <gtest/gtest.h>

#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using ReceiveFifoLevelsTest = SdDriverTest;

TEST_F(ReceiveFifoLevelsTest, ActivationDrainsEveryFillLevel) {
  LoadDriverAndSettle();
  hh->insert_card();
  for (size_t words : {1u, 63u, 64u, 100u, 127u}) {
    SCOPED_TRACE(words);
    SdSlot& slot = hh->sd_slot();
    slot.fill_receive_fifo(words);
    uint64_t before = slot.receive_loads();
    hh->call([] { return ActivateSdDriver(); });
    EXPECT_EQ(words, slot.receive_loads() - before);
    EXPECT_EQ(0u, slot.receive_level());
  }
}

TEST_F(ReceiveFifoLevelsTest, TheStatusRegistersOtherBitsAreNoFillLevel) {
  LoadDriverAndSettle();
  hh->insert_card();
  SdSlot& slot = hh->sd_slot();
  const uint32_t flags_left[] = {0x00000080u, 0x00000F80u, 0x0000FF80u, 0xFFFFFF80u};
  for (uint32_t flags : flags_left) {
    for (size_t words : {0u, 5u}) {
      SCOPED_TRACE(testing::Message() << std::hex << flags << std::dec << ", words " << words);
      slot.poke(SdSlot::kRxStatus, flags);
      slot.fill_receive_fifo(words);
      uint64_t before = slot.receive_loads();
      hh->call([] { return ActivateSdDriver(); });
      EXPECT_EQ(words, slot.receive_loads() - before) << "loads of the receive FIFO";
      EXPECT_EQ(0u, slot.receive_level());
      hh->call([] { return DeactivateSdDriver(g_Driver.SdDeviceHandle); });
    }
  }
}

}  // namespace
}  // namespace vh::test
