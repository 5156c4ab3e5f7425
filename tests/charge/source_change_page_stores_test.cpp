// The shared page belongs to the platform: whatever the sources do, the
// charge passes store only into the driver's own fields. Every handler of a
// change of source runs here, with and without an option pack that supplies
// power, and every store they make lands in a field the charge logic writes.
#include <string_view>

#include "platform/page_fields.h"
#include "tests/charge/charge_fixture.h"

namespace vh::test {
namespace {

class SourceChangePageStoresTest : public ChargeTest {
 protected:
  void Pass() {
    Run([] {
      if (EvaluatePolledReading() != 0) SuperviseCharge();
    });
  }
  struct Sources {
    bool ac;
    int32_t pack_power;
    uint8_t type;
  };
  void Set(const Sources& s) {
    SetAcInput(s.ac);
    SetPage(kPagePackPowerOnline, s.pack_power);
    SetByte(kPageOptionPackType, s.type);
  }
};

// The fields that other components write and the driver only reads.
bool OthersField(std::string_view name) {
  return name == "PackPowerOnline" || name == "OptionPackType" || name == "PageSignature";
}

constexpr uint32_t kPage = SharedPage::kKernelVa;

// The gauge's readings and the percentage are the measurement's and the
// monitor thread's to publish: the charge logic only reads them.
bool ReadingsField(std::string_view name) {
  return name == "BatteryCurrent" || name == "BatteryVoltage" || name == "BatteryTemperature" ||
         name == "RemainingCharge" || name == "BatteryPercent";
}

bool InDriversField(uint32_t offset) {
  for (const PageField& f : kPageFields) {
    if (offset >= f.offset && offset < f.offset + static_cast<uint32_t>(f.width)) return !OthersField(f.name) && !ReadingsField(f.name);
  }
  return false;
}

TEST_F(SourceChangePageStoresTest, EveryHandlerStoresOnlyIntoTheDriversFields) {
  const struct {
    const char* name;
    Sources before, after;
  } cases[] = {
      {"adapter plugged beside a type-3 pack that supplies", {false, 1, 3}, {true, 1, 3}},
      {"adapter plugged beside an unpowered type-2 pack", {false, 0, 2}, {true, 0, 2}},
      {"adapter pulled, a type-2 pack supplies", {true, 1, 2}, {false, 1, 2}},
      {"adapter pulled, a type-3 pack without power", {true, 0, 3}, {false, 0, 3}},
      {"adapter pulled, no pack", {true, 0, 0}, {false, 0, 0}},
      {"type-3 pack's power gone", {false, 1, 3}, {false, 0, 3}},
      {"type-2 pack's power comes", {false, 0, 2}, {false, 1, 2}},
      {"a pack of another type supplies", {false, 0, 4}, {false, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyPass();
    Set(c.before);
    Pass();
    Pass();
    hh->bus().set_tracing(true);
    hh->bus().clear_trace();
    Set(c.after);
    Pass();
    Pass();
    int stores = 0;
    for (const BusAccess& a : hh->bus().trace()) {
      if (!a.write || a.kernel_va < kPage || a.kernel_va >= kPage + SharedPage::kSize) continue;
      ++stores;
      EXPECT_TRUE(InDriversField(a.kernel_va - kPage))
          << "a store at page offset 0x" << std::hex << (a.kernel_va - kPage);
    }
    EXPECT_GT(stores, 0);
  }
}

}  // namespace
}  // namespace vh::test
