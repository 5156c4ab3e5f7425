// A client program's calls through the device manager, which hands the
// driver the contexts it returned: the device context from SPI_Init to
// SPI_Open, and the open context from SPI_Open to every later call. What the
// client gets back is what the device manager passes on.
#include <cstdint>
#include <functional>

#include "tests/contracts/contract_fixture.h"

namespace vh::test {
namespace {

struct ClientCall {
  const char* what;
  std::function<uint32_t(peers::StreamClient&)> call;  // on an open client
  uint32_t result;
  uint32_t last_error;  // 0: none expected
};

constexpr DWORD kUntouched = 0x1234;

TEST_F(ContractTest, AClientThroughTheDeviceManagerGetsWhatEachEntryPointPromises) {
  const ClientCall calls[] = {
      {"rewind the pack's cursor (code 13)",
       [](peers::StreamClient& c) { return c.io_control(13, nullptr, 0, nullptr, 0, nullptr); }, 1, 0},
      {"read one byte of sixteen asked",
       [](peers::StreamClient& c) {
         uint8_t buf[16] = {};
         return c.read(buf, sizeof buf);
       },
       1, 0},
      {"write one byte", [](peers::StreamClient& c) {
         uint8_t b = 0x42;
         return c.write(&b, 1);
       }, 1, 0},
      {"seek", [](peers::StreamClient& c) { return c.seek(0, 0); }, 0xFFFFFFFFu, 0},
      {"an unknown control code",
       [](peers::StreamClient& c) { return c.io_control(15, nullptr, 0, nullptr, 0, nullptr); }, 0,
       ERROR_NOT_SUPPORTED},
      {"a control code that does nothing",
       [](peers::StreamClient& c) { return c.io_control(11, nullptr, 0, nullptr, 0, nullptr); }, 1, 0},
      {"close", [](peers::StreamClient& c) { return c.close(); }, 1, 0},
  };
  StartMonitor();
  hh->option_pack().attach();
  ASSERT_NE(0u, hh->device_context()) << "SPI_Init returned a device context";
  for (const ClientCall& c : calls) {
    SCOPED_TRACE(c.what);
    struct Seen {
      bool opened;
      uint32_t result;
      DWORD error;
    };
    Seen seen = hh->call([this, &c] {
      peers::StreamClient client(*hh);
      Seen s{client.open(), 0, 0};
      if (!s.opened) return s;
      SetLastError(kUntouched);
      s.result = c.call(client);
      s.error = GetLastError();
      return s;
    });
    ASSERT_TRUE(seen.opened) << "CreateFile on the driver's device";
    EXPECT_EQ(c.result, seen.result);
    EXPECT_EQ(c.last_error == 0 ? kUntouched : c.last_error, seen.error);
  }
  // Many clients open at once, each with a usable open context.
  std::vector<peers::StreamClient> clients(10, peers::StreamClient(*hh));
  for (auto& client : clients) EXPECT_TRUE(hh->call([&client] { return client.open(); }));
  for (auto& client : clients) EXPECT_TRUE(hh->call([&client] { return client.close() != 0; }));
}

}  // namespace
}  // namespace vh::test
