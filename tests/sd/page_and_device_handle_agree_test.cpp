// A component that finds SdDeviceActive 1 in the shared page reaches the
// block driver through the handle in "HDEVICE". A power-off of the slot takes
// both away, the page's mark first: at no step of it does a reader find the
// page saying the driver is loaded while "HDEVICE" is already gone.
#include <gtest/gtest.h>

#include <memory>

#include "driver/battmgr.h"
#include "platform/page_fields.h"
#include "sdslot/sd_activation.h"
#include "tests/sd/sd_test_support.h"

namespace vh::test {
namespace {

class PageAndDeviceHandleAgreeTest : public SdDriverTest {
 protected:
  void SetUp() override {
    SdDriverTest::SetUp();
    LoadDriverAndSettle();
    hh->insert_card();
  }
  uint32_t active_at() const { return find_page_field("SdDeviceActive")->offset; }
};

TEST_F(PageAndDeviceHandleAgreeTest, NoStepOfAPowerOffShowsTheMarkWithoutTheHandle) {
  auto disagreed = std::make_shared<bool>(false);
  ForEachStep(
      [this] {
        // Loaded as the monitor thread loads it: the handle recorded, then the page's mark.
        HANDLE device = ActivateSdDriver();
        ASSERT_NE(nullptr, device);
        hh->set_page_field(active_at(), 4, 1);
        (void)SetSDMMCPower(0);
      },
      [this, disagreed] {
        bool marked = hh->page_int32(active_at()) == 1;
        bool named = registry().value(kSdKey, u"HDEVICE").has_value();
        if (marked && !named) *disagreed = true;
      },
      [this, disagreed] {
        EXPECT_FALSE(*disagreed) << "the page said loaded while \"HDEVICE\" was gone";
        EXPECT_EQ(0, hh->page_int32(active_at()));
        EXPECT_FALSE(hh->sd_driver_loaded());
      });
}

}  // namespace
}  // namespace vh::test
