// What a load that fails leaves open, as a component that opens the driver's
// names afterwards finds it (CreateEventW answers ERROR_ALREADY_EXISTS for a
// name that someone holds): "BATTINT" is opened first and stays; the
// events opened after the failing step do not exist.
#include <functional>
#include <string>
#include <vector>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

constexpr DWORD kErrorAlreadyExists = 183;

struct FailedLoad {
  const char* what;
  std::function<void(Kernel&)> fault;
  std::vector<const char16_t*> held;  // the names the driver holds afterwards
};

TEST_F(ContractTest, AFailedLoadHoldsOnlyTheEventsOpenedBeforeItsFailingStep) {
  const std::vector<const char16_t*> names = {u"BATTINT", u"PwrActiveEvent", u"WlessBattOnEvent",
                                              u"EventPowerOn", u"ActiveEvent", u"EventForCDMA"};
  const FailedLoad cases[] = {
      {"a window cannot be mapped", [](Kernel& k) { k.faults.fail_binding_to(Handheld::kCpnIntVa); },
       {u"BATTINT"}},
      {"the interrupt cannot be bound", [](Kernel& k) { k.faults.fail_nth(Service::InterruptInitialize, 1); },
       {u"BATTINT"}},
      {"the thread cannot be started", [](Kernel& k) { k.faults.fail_nth(Service::CreateThread, 1); },
       {u"BATTINT", u"PwrActiveEvent", u"WlessBattOnEvent"}},
  };
  for (const FailedLoad& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.fault(hh->kernel());
    ASSERT_FALSE(hh->load_driver());
    hh->run_for(seconds(1));
    for (const char16_t* name : names) {
      const std::u16string n(name);
      const bool existed = hh->call([n] {
        std::vector<WCHAR> wide(n.begin(), n.end());
        wide.push_back(0);
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, wide.data());
        const bool found = GetLastError() == kErrorAlreadyExists;
        CloseHandle(h);
        return found;
      });
      const bool held = std::find(c.held.begin(), c.held.end(), std::u16string_view(name)) != c.held.end();
      EXPECT_EQ(held, existed) << std::string(n.begin(), n.end());
    }
  }
}

}  // namespace
}  // namespace vh::test
