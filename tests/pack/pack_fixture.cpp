#include "tests/pack/pack_fixture.h"

namespace vh::test {

// The driver loads the port's data register right after each store, before
// the frame has shifted in, and so reads every answer one exchange late on
// the real port's timing. These tests pin the link's protocol above the
// port, so they run on an idealised port whose frames are in at the store;
// the real port's timing has its own tests.
void PackTest::SetUp() {
  config.ssp_frames_complete_at_store = !real_port_timing;
  HandheldTest::SetUp();
  LoadDriver();
  pack().attach();
  hh->run_for(millis(500));  // the monitor thread's start-up and first pass are done
  // A driver just loaded first brings the pack's controller in step (it may
  // have been left in the middle of an answer); the tests start after that,
  // from a link that a client has used once.
  hh->call([] {
    BYTE out[4];
    DWORD returned = 0;
    return SPI_IOControl(kOpenContext, 0, nullptr, 0, out, 4, &returned);
  });
  g_Driver.PackStatusByte0 = g_Driver.PackStatusByte1 = g_Driver.PackStatusCode = g_Driver.PackStatusByte3 = 0;
  ssp().clear_frames();
  pack().clear_operations();
}

IoctlOutcome PackTest::Ioctl(DWORD code, BYTE* input, DWORD input_size, BYTE* output,
                             DWORD output_size, DWORD* bytes_returned) {
  return hh->call([=] {
    SetLastError(kUntouchedError);
    IoctlOutcome o;
    o.result = SPI_IOControl(kOpenContext, code, input, input_size, output, output_size,
                             bytes_returned);
    o.last_error = GetLastError();
    return o;
  });
}

IoctlOutcome PackTest::IoctlWithInput(DWORD code, uint8_t input) {
  BYTE in[1] = {input};
  return Ioctl(code, in, 1);
}

uint8_t PackTest::ReadByte() {
  uint8_t b = 0;
  EXPECT_EQ(1u, hh->call([&] { return SPI_Read(kOpenContext, &b, 1); }));
  return b;
}

void PackTest::WriteByte(uint8_t value) {
  EXPECT_EQ(1u, hh->call([&] { return SPI_Write(kOpenContext, &value, 1); }));
}

std::array<uint8_t, 4> PackTest::QueryStatus() {
  std::array<uint8_t, 4> out{};
  DWORD returned = 0;
  EXPECT_TRUE(Ioctl(0, nullptr, 0, out.data(), 4, &returned).result);
  EXPECT_EQ(4u, returned);
  return out;
}

void PackTest::RunClientsAtOnce(const std::vector<std::function<void()>>& bodies) {
  ASSERT_TRUE(RunTogether(bodies));
}

bool SplitTransactions(const std::vector<uint8_t>& w, std::vector<Transaction>* out) {
  auto matches = [&](size_t at, std::initializer_list<int> shape) {
    // -1 = any byte
    if (at + shape.size() > w.size()) return false;
    size_t i = at;
    for (int s : shape) {
      if (s >= 0 && w[i] != s) return false;
      ++i;
    }
    return true;
  };
  size_t i = 0;
  while (i < w.size()) {
    if (matches(i, {0x03, -1, 0x00})) {
      out->push_back({Transaction::Read, w[i + 1], 0});
      i += 3;
    } else if (matches(i, {0x06, 0x00, 0x00, 0x02, -1, -1})) {
      out->push_back({Transaction::Write, w[i + 4], w[i + 5]});
      i += 6;
    } else if (matches(i, {0xA1, 0x10, 0x10, 0, 0, 0, 0, 0, 0})) {
      out->push_back({Transaction::Command10});
      i += 9;
    } else if (matches(i, {0xA1, 0x20, 0x20, 0, 0, 0, 0, 0, 0, 0})) {
      out->push_back({Transaction::Status});
      i += 10;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vh::test
