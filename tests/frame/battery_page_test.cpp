// The shared page's accessors: byte-wise little-endian fields at any offset.
#include <gtest/gtest.h>

#include "driver/battery_page.h"
#include "tests/support/driver_fixture.h"

namespace vh::test {
namespace {

using BatteryPageTest = HandheldTest;

TEST_F(BatteryPageTest, AnOddOffsetFieldIsFourByteWritesLowestFirst) {
  LoadDriver();
  hh->set_page_field(0xD0, 1, 0xAB);
  hh->set_page_field(0xD5, 1, 0xCD);
  hh->bus().set_tracing(true);
  hh->call([] { PageWriteInt32(kPageRemainingCharge, 1300); });
  const uint8_t expected[] = {0x14, 0x05, 0x00, 0x00};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hh->page_byte(0xD1 + i), expected[i]);
  EXPECT_EQ(hh->page_byte(0xD0), 0xAB);
  EXPECT_EQ(hh->page_byte(0xD5), 0xCD);
  const auto trace = ClientTrace();
  ASSERT_EQ(trace.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(trace[i].write);
    EXPECT_EQ(trace[i].width, 1);
    EXPECT_EQ(trace[i].kernel_va, 0xAFFFE0D1u + i);
  }
}

TEST_F(BatteryPageTest, NegativeValuesRoundTripAndTheKernelAddressReachesTheSameBytes) {
  LoadDriver();
  int32_t read_back = hh->call([] {
    PageWriteInt32(kPageBatteryTemperature, -55);
    return (int32_t)HwReadLe32(KernelPageAddress(kPageBatteryTemperature));
  });
  EXPECT_EQ(read_back, -55);
  EXPECT_EQ(hh->page_int32(kPageBatteryTemperature), -55);
}

TEST_F(BatteryPageTest, AnAccessThatLandsNowhereIsRecordedNotFatal) {
  LoadDriver();
  uint32_t value = hh->call([] {
    HwWrite32(0x7FFF0000u, 1);    // driver space that no window covers
    HwWrite8(0xB4E00001u, 1);     // a byte store to a register block
    return HwRead32(0xC0000000u); // a kernel address that no block decodes
  });
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(hh->bus().stray_accesses().size(), 3u);
  hh->bus().clear_stray_accesses();
}

}  // namespace
}  // namespace vh::test
