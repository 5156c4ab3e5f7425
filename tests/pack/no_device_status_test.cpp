// The status query with nothing on the port: what the floating receive line
// gives (0xFF here, 0x00 on QEMU's PXA255, both settings of the port's model)
// is what the query passes on.
#include "tests/pack/pack_fixture.h"

namespace vh::test {
namespace {

// With no pack on the port the status query passes on what the line gives,
// 0xFF floating here or 0x00 on QEMU's port; the driver's loads, a frame's
// time after their stores, never find the FIFO empty, so what an empty FIFO
// reads does not reach it.
class SspNoDeviceTest : public PackTest {};

TEST_F(SspNoDeviceTest, TheStatusQueryPassesOnTheFloatingLineAndNeverLoadsAnEmptyFifo) {
  for (uint8_t floating : {uint8_t{0xFF}, uint8_t{0x00}}) {
    SCOPED_TRACE(static_cast<int>(floating));
    hh->option_pack().detach();
    ssp().set_floating_value(floating);
    ssp().set_empty_read_value(0xA5A5A5A5u);
    const std::array<uint8_t, 4> expected = {floating, floating, floating, floating};
    EXPECT_EQ(QueryStatus(), expected);
    EXPECT_EQ(ssp().empty_loads(), 0u);
  }
}

}  // namespace
}  // namespace vh::test
