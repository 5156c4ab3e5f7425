// The four memory commands: their framing on the bus, partial reads, and the
// shadow memory behind Write, Recall and Copy Data.
#include <array>

#include "tests/gauge/gauge_fixture.h"

namespace vh::test {
namespace {

class MonitorMemoryTest : public TracedGaugeTest {
 protected:
  // The words the driver wrote to the master's transmit buffer.
  std::vector<uint32_t> Sent() const {
    std::vector<uint32_t> out;
    for (const auto& a : hh->bus().trace()) {
      if (a.write && a.kernel_va == OneWireMaster::kKernelVa + OneWireMaster::kData) out.push_back(a.value);
    }
    return out;
  }
};

TEST_F(MonitorMemoryTest, ReadOfLengthZeroSendsOnlyTheFraming) {
  EXPECT_EQ(hh->call([] { return GaugeReadMemory(0x0C, 0, nullptr); }), 1);
  EXPECT_EQ(master().resets(), 1u);
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{0xFFFFFFCC, 0x69, 0x0C}));
}

TEST_F(MonitorMemoryTest, FailedFifthByteKeepsTheBytesBeforeIt) {
  master().stall_bytes(3 + 4);  // the framing and four data bytes complete
  auto [result, buffer] = hh->call([] {
    std::array<uint8_t, 16> b;
    b.fill(0xAA);
    int r = GaugeReadMemory(0x20, 16, b.data());
    return std::pair(r, b);
  });
  EXPECT_EQ(result, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], monitor().shadow(0x20 + i)) << i;
  EXPECT_EQ(buffer[4], 0x00) << "what the timed-out exchange returned";
  for (int i = 5; i < 16; ++i) EXPECT_EQ(buffer[i], 0xAA) << i;
}

TEST_F(MonitorMemoryTest, FailedSkipRomSendsNoCommand) {
  hh->set_battery_present(false);
  EXPECT_EQ(hh->call([] {
              uint8_t b[2] = {1, 2};
              return GaugeWriteMemory(0x29, 2, b) + GaugeRecallData(0x20) + GaugeCopyData(0x20);
            }),
            0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(hh->eeprom_copies(), 0u);
}

TEST_F(MonitorMemoryTest, WriteRecallAndCopyWorkThroughTheShadow) {
  auto write = [this](uint8_t a, uint8_t b) {
    return hh->call([a, b] {
      uint8_t bytes[2] = {a, b};
      return GaugeWriteMemory(0x2E, 2, bytes);
    });
  };
  ASSERT_EQ(write(0x12, 0x34), 1);
  EXPECT_EQ(monitor().shadow(0x2F), 0x34);
  EXPECT_EQ(monitor().eeprom(0x2F), 0x00);
  ASSERT_EQ(hh->call([] { return GaugeRecallData(0x2E); }), 1);
  EXPECT_EQ(monitor().shadow(0x2F), 0x00);

  ASSERT_EQ(write(0x56, 0x78), 1);
  ASSERT_EQ(hh->call([] { return GaugeCopyData(0x20); }), 1);
  EXPECT_EQ(hh->eeprom_copies(), 1u);
  EXPECT_EQ(monitor().eeprom(0x2E), 0x56);
  EXPECT_EQ(monitor().eeprom(0x2F), 0x78);
  // The copy returns only once the block is programmed.
  EXPECT_FALSE(monitor().copy_in_progress());
  EXPECT_EQ(Sent().back(), 0x20u);
}

TEST_F(MonitorMemoryTest, RecallRightAfterACopyFindsTheNewBytes) {
  auto shadow_after = hh->call([] {
    uint8_t bytes[1] = {0x99};
    GaugeWriteMemory(0x2D, 1, bytes);
    GaugeCopyData(0x2D);
    GaugeRecallData(0x2D);
    uint8_t seen = 0;
    GaugeReadMemory(0x2D, 1, &seen);
    return seen;
  });
  EXPECT_EQ(shadow_after, 0x99);
  EXPECT_EQ(monitor().eeprom(0x2D), 0x99);
}

}  // namespace
}  // namespace vh::test
