// The block driver's first read of the card comes back through the
// controller's receive FIFO: words that an earlier user left there would come
// out ahead of the card's own. So the FIFO is empty by the time the device
// manager runs the block driver's initialisation, whatever was left in it.
#include <gtest/gtest.h>

#include "platform/peers/sd_card_drivers.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

using ReceiveFifoEmptyAtBlockDriverLoadTest = SdDriverTest;

TEST_F(ReceiveFifoEmptyAtBlockDriverLoadTest, TheBlockDriverFindsNoWordsLeftInTheFifo) {
  LoadDriverAndSettle();
  hh->insert_card();
  SdSlot& slot = hh->sd_slot();
  // The platform's block driver, noting what its initialisation finds.
  int loads = 0;
  size_t level_at_load = 0;
  hh->kernel().devices.add_driver(peers::kSdBlockDriverDll, [&] {
    ++loads;
    level_at_load = slot.receive_level();
    return slot.card_answers_command();
  });
  for (size_t words : {1u, 16u, 127u}) {
    SCOPED_TRACE(words);
    slot.fill_receive_fifo(words);
    HANDLE device = hh->call([] { return ActivateSdDriver(); });
    EXPECT_EQ(1, loads);
    EXPECT_EQ(0u, level_at_load) << "words left in the receive FIFO when the block driver loaded";
    EXPECT_TRUE(loaded(device));
    hh->call([device] { return DeactivateSdDriver(device); });
    loads = 0;
  }
}

}  // namespace
}  // namespace vh::test
