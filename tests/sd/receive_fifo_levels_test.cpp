// Activation empties the SD controller's receive FIFO at any fill level, up to
// its full depth of 127 words: every bit of the level field counts.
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

}  // namespace
}  // namespace vh::test
