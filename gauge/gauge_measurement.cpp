#include "gauge/gauge_measurement.h"

#include "driver/battery_page.h"
#include "driver/driver_state.h"
#include "gauge/gauge_parameters.h"
#include "gauge/monitor_memory.h"

/* Register units. */
static const double kVoltageUnitMv = 4.88;
static const double kTemperatureUnitTenths = 1.25; /* 0.125 degC in 0.1 degC */
static const double kCurrentUnitMv = 0.015625;     /* across the sense resistor */
static const double kAcrUnitMvh = 0.00625;
static const double kSenseUnitOhm = 0.00025;
static const double kDefaultSenseOhm = 0.025;

/* The bytes of one Read Data from the voltage register to the temperature
 * register, 0x0C-0x19. */
static const int32_t kMeasureLength = 14;
static const int32_t kVoltageMsb = 0, kCurrentMsb = 2, kAcrMsb = 4, kTemperatureMsb = 12;

/* The integer energy conversion, joules = mAh x V x 3.6: the mean of the
 * present voltage and 512 units (2.49856 V) is (V + 512) x 2.44 mV, and
 * 1 / (0.00244 x 3.6) = 409836 / 3600, about 113.84, per unit of SenseScale. */
static const int32_t kEnergyOffsetUnits = 512;
static const int32_t kEnergyScale = 409836;
static const int32_t kSecondsPerHour = 3600;

static int32_t RegisterMsbFirst(const uint8_t* b, uint8_t low_mask) {
  return (int16_t)(uint16_t)(b[0] * 256 + (b[1] & low_mask));
}

static int WithinWindow(int32_t a, int32_t b, int32_t window) {
  int32_t diff = a - b;
  return diff >= -window && diff <= window;
}

/* One spike filter: the last accepted value, and the run of rejected samples
 * that may turn out to be a real change. */
struct SpikeFilter {
  int32_t* last;
  int32_t* rejected;
  int32_t* rejections;
  int32_t window;
  int32_t sentinel;
};

static int32_t FilterSpike(int32_t sample, const SpikeFilter* f) {
  int accept = WithinWindow(sample, *f->last, f->window) || *f->last == f->sentinel ||
               g_Driver.ResyncFilters != 0;
  if (!accept) {
    if (*f->rejections > 0 && WithinWindow(sample, *f->rejected, f->window)) {
      *f->rejections += 1;
    } else {
      *f->rejections = 1;
    }
    *f->rejected = sample;
    accept = *f->rejections >= kSpikeConfirmSamples;
  }
  if (accept) {
    *f->last = sample;
    *f->rejections = 0;
  }
  return *f->last;
}

static int32_t FilterTemperature(int32_t sample) {
  SpikeFilter f = {&g_Driver.LastGoodTemperature, &g_Driver.RejectedTemperature,
                   &g_Driver.TemperatureRejections, kTemperatureWindow, kTemperatureSentinel};
  return FilterSpike(sample, &f);
}

static int32_t FilterCharge(int32_t sample) {
  SpikeFilter f = {&g_Driver.LastGoodCharge, &g_Driver.RejectedCharge, &g_Driver.ChargeRejections,
                   kChargeWindow, kChargeSentinel};
  return FilterSpike(sample, &f);
}

/* The sense resistor from the shadow memory, in ohms, held in single
 * precision as the conversions expect. */
static int ReadSenseResistor(double* ohm) {
  uint8_t sense;
  float held;
  if (GaugeReadMemory(kMonitorSenseByte, 1, &sense) == 0) return 0;
  held = (float)(sense == 0 ? kDefaultSenseOhm : sense * kSenseUnitOhm);
  *ohm = (double)held;
  return 1;
}

static const int64_t kInt32Max = 0x7FFFFFFF;
static const int64_t kInt32Min = -kInt32Max - 1;

static int32_t SaturateToInt32(int64_t value) {
  if (value > kInt32Max) return (int32_t)kInt32Max;
  if (value < kInt32Min) return (int32_t)kInt32Min;
  return (int32_t)value;
}

/* Energy above EmptyCapacity in joules. The product leaves 32 bits when the
 * empty point is extrapolated far outside the tables, so it is formed in 64
 * bits and published saturated. */
static int32_t ComputeRemainingEnergy(int32_t voltage_units) {
  int64_t charge = (int64_t)g_Driver.AcrRaw * 25 -
                   (int64_t)g_Driver.EmptyCapacity * g_Driver.SenseScale;
  int64_t divisor = ((int64_t)g_Driver.SenseScale * kEnergyScale) / kSecondsPerHour;
  return SaturateToInt32((charge * (voltage_units + kEnergyOffsetUnits)) / divisor);
}

static void EvaluateCurves(int32_t band, int32_t t8) {
  int32_t d = 10 * band;
  g_Driver.FullCapacity =
      Interpolate(g_Driver.FullTable[band - 1], g_Driver.FullTable[band], t8, d);
  g_Driver.ActiveEmptyCapacity =
      Interpolate(g_Driver.ActiveEmptyTable[band - 1], g_Driver.ActiveEmptyTable[band], t8, d);
  g_Driver.EmptyCapacity =
      Interpolate(g_Driver.EmptyTable[band - 1], g_Driver.EmptyTable[band], t8, d);
}

static void AccountDischarge(void) {
  int32_t drop = g_Driver.AcrPeak - g_Driver.AcrRaw;
  if (drop > kDischargeStep) {
    g_Driver.LifetimeDischarge += (drop * 25) / g_Driver.SenseScale;
    g_Driver.AcrPeak = g_Driver.AcrRaw;
  } else if (g_Driver.AcrRaw > g_Driver.AcrPeak) {
    g_Driver.AcrPeak = g_Driver.AcrRaw;
  }
}

/* Keeps LifetimeDischarge / 20 in the first EEPROM block. The block is
 * programmed only when that record differs from what this load last stored:
 * the EEPROM lasts 25,000 copies. Otherwise a Recall Data of the block stands
 * in for the Copy Data, which leaves the shadow memory equal to the EEPROM and
 * the monitor ignoring the bus until the next reset, as a copy would: the
 * next gauge poll's Read ROM goes out without a reset and must read 0xFF. */
static int StoreDischargeRecord(void) {
  int32_t record = g_Driver.LifetimeDischarge / kDischargeRecordUnit;
  int32_t stored = record & 0xFFFF;
  uint8_t bytes[2];

  if (g_Driver.DischargeRecordStored != 0 && g_Driver.StoredDischargeRecord == stored) {
    return GaugeRecallData(kMonitorDischargeRecord);
  }
  bytes[0] = (uint8_t)((uint32_t)record >> 8);
  bytes[1] = (uint8_t)record;
  if (GaugeWriteMemory(kMonitorDischargeRecord, 2, bytes) == 0) return 0;
  if (GaugeCopyData(kMonitorDischargeRecord) == 0) return 0;
  g_Driver.StoredDischargeRecord = stored;
  g_Driver.DischargeRecordStored = 1;
  return 1;
}

int GaugeMeasure(void) {
  uint8_t b[kMeasureLength];
  int32_t voltage_units;
  int32_t t8;
  int32_t current_units;
  int32_t milliamps;
  int32_t acr;
  int32_t charge;
  int32_t energy;
  double sense_ohm;
  double sense_ohm_again;

  if (GaugeReadMemory(kMonitorVoltage, kMeasureLength, b) == 0) return 0;
  if ((b[kVoltageMsb] & 0x80) != 0) return 0;
  /* A monitor that leaves in the middle of a read is not noticed by the read:
   * the rest of its bytes come in as 1s. Only the presence pulse of the next
   * reset shows that a read was whole, so nothing is published before both
   * sense reads are in. The second one's reset vouches for the register read
   * and the first sense byte; a second sense byte equal to the first is then
   * right whether or not the monitor stayed for it. */
  if (ReadSenseResistor(&sense_ohm) == 0) return 0;
  if (ReadSenseResistor(&sense_ohm_again) == 0) return 0;
  if (sense_ohm_again != sense_ohm) return 0;

  voltage_units = RegisterMsbFirst(&b[kVoltageMsb], 0xE0) / 32;
  PageWriteInt32(kPageBatteryVoltage, (int32_t)(voltage_units * kVoltageUnitMv));

  t8 = RegisterMsbFirst(&b[kTemperatureMsb], 0xE0) / 32;
  PageWriteInt32(kPageBatteryTemperature,
                 FilterTemperature((int32_t)(t8 * kTemperatureUnitTenths)));

  current_units = RegisterMsbFirst(&b[kCurrentMsb], 0xF8) / 8;
  milliamps = (int32_t)((current_units * kCurrentUnitMv) / sense_ohm);
  if (milliamps < 0) {
    PageWriteInt32(kPageBatteryCurrent, -milliamps);
    PageWriteInt32(kPageBatteryDischarging, 1);
  } else {
    PageWriteInt32(kPageBatteryCurrent, milliamps);
    PageWriteInt32(kPageBatteryDischarging, 0);
  }

  acr = RegisterMsbFirst(&b[kAcrMsb], 0xFF);
  charge = (int32_t)((acr * kAcrUnitMvh) / sense_ohm);
  PageWriteInt32(kPageRemainingCharge, FilterCharge(charge));

  g_Driver.ResyncFilters = 0;
  g_Driver.AcrRaw = acr;
  EvaluateCurves(SelectTemperatureBand((int8_t)b[kTemperatureMsb]), t8);

  g_Driver.RemainingAboveEmpty = (g_Driver.AcrRaw * 25) / g_Driver.SenseScale - g_Driver.EmptyCapacity;
  energy = ComputeRemainingEnergy(voltage_units);
  AccountDischarge();

  PageWriteInt32(kPageRemainingEnergy, energy);
  PageWriteInt32(kPageBatteryRoomTempCapacity, g_Driver.RoomTempCapacity);

  return StoreDischargeRecord();
}
