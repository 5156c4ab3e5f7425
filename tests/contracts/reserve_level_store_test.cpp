// ReserveLevel belongs to the platform's power settings: the user's choice,
// stored by another component whenever the user changes it. The driver's
// load takes a level above 5 back to 5 and otherwise leaves the byte alone, so
// a level that the other component stores while SPI_Init runs, on a thread
// that pre-empts the loader at any of its steps, is the level the page keeps.
#include <gtest/gtest.h>

#include <memory>

#include "driver/battery_page.h"
#include "platform/page_fields.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

class ReserveLevelStoreTest : public HandheldTest {
 protected:
  static constexpr int kSettingsLevel = Scheduler::kNormalPriority - 1;
  uint32_t Offset() const { return find_page_field("ReserveLevel")->offset; }
};

TEST_F(ReserveLevelStoreTest, ALevelStoredDuringTheLoadIsKept) {
  // Levels the load may find: the top of the range, and one below it.
  for (uint8_t found : {uint8_t{5}, uint8_t{4}}) {
    SCOPED_TRACE(int(found));
    TearDown();
    SetUp();
    hh->set_page_field(Offset(), 1, found);
    const uint64_t from = hh->kernel().sched.points();
    LoadDriver();
    const uint64_t steps = hh->kernel().sched.points() - from;
    ASSERT_GT(steps, 2u);
    EXPECT_EQ(hh->page_byte(Offset()), found) << "a level in range is left as it is";

    for (uint64_t step = 1; step <= steps; ++step) {
      TearDown();
      SetUp();
      hh->set_page_field(Offset(), 1, found);
      auto stored = std::make_shared<bool>(false);
      Scheduler* sched = &hh->kernel().sched;
      const uint32_t offset = Offset();
      sched->at_point(step, [this, sched, stored, offset] {
        SimThread* t = sched->spawn("power settings", [this, stored, offset] {
          hh->set_page_field(offset, 1, 2);
          *stored = true;
        });
        t->priority = kSettingsLevel;
      });
      LoadDriver();
      ASSERT_TRUE(hh->run_until([stored] { return *stored; }, seconds(10)));
      EXPECT_EQ(hh->page_byte(Offset()), 2) << "the settings' store at step " << step << " of " << steps
                                            << " was overwritten by the load";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vh::test
