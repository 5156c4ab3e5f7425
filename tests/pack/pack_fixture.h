// The driver loaded on a virtual handheld with an option pack attached, and
// the client calls of the option-pack channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/battmgr.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {

constexpr DWORD kOpenContext = 4;

// Kernel addresses and bits the tests inspect.
constexpr uint32_t kGpioGrer0Va = Handheld::kGpioVa + 0x30;
constexpr uint32_t kCpnDataVa = Handheld::kCpnGpioVa + CpnGpio::kData;
constexpr uint32_t kCpnLine17 = 1u << 17, kCpnLine18 = 1u << 18;
constexpr uint32_t kCpnStatusSignals = 0x04;
constexpr uint32_t kPackRemovedBit = 0x40;
constexpr uint32_t kPagePackSignalsClearOffset = 0x606, kPagePackControlFlagOffset = 0x3DA;

struct IoctlOutcome {
  BOOL result = FALSE;
  DWORD last_error = 0;
};

class PackTest : public HandheldTest {
 protected:
  void SetUp() override;

  OptionPack& pack() { return hh->option_pack(); }
  PxaSsp& ssp() { return hh->ssp(); }
  std::vector<uint8_t> Wire() const { return hh->ssp().sent_bytes(); }

  // Each runs on a fresh client thread. The last error is set to a sentinel
  // first, so that a call that sets none shows it.
  IoctlOutcome Ioctl(DWORD code, BYTE* input = nullptr, DWORD input_size = 0,
                     BYTE* output = nullptr, DWORD output_size = 0,
                     DWORD* bytes_returned = nullptr);
  IoctlOutcome IoctlWithInput(DWORD code, uint8_t input);
  uint8_t ReadByte();
  void WriteByte(uint8_t value);
  void Rewind() { ASSERT_TRUE(Ioctl(13).result); }
  std::array<uint8_t, 4> QueryStatus();

  // Runs every body on its own client thread, all made ready at once, and
  // waits until all have returned.
  void RunClientsAtOnce(const std::vector<std::function<void()>>& bodies);

  static constexpr DWORD kUntouchedError = 0x1234;
  // Set before SetUp: the port's frames take their bits' time.
  bool real_port_timing = false;
};

// Splits the bytes the port sent into the transactions of the link; false
// when some stretch is none of them (two transactions interleaved).
struct Transaction {
  enum Kind { Read, Write, Command10, Status } kind;
  uint8_t address = 0;
  uint8_t value = 0;  // the byte written
};
bool SplitTransactions(const std::vector<uint8_t>& wire, std::vector<Transaction>* out);

}  // namespace vh::test
