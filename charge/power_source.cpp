/* Power-source evaluation: one call per monitor pass. It takes the gauge's
 * reading, sees which sources are present, publishes the capacity figures,
 * and runs one handler for whatever changed since the previous pass. */
#include "charge/power_source.h"

#include "charge/charge_led.h"
#include "charge/charge_lines.h"
#include "charge/charger_enable.h"
#include "charge/charge_supervision.h"
#include "driver/battery_page.h"
#include "gauge/gauge.h"

/* The reserve the platform asks for is counted in steps of this size, and the
 * empty point always keeps this much above the model's empty capacity. */
static const int32_t kReserveStepMah = 48;
static const int32_t kEmptyMarginMah = 58;
/* The highest reserve level there is; another component may write any byte
 * into the page at any time, and a larger one would put the empty point
 * near the full charge. */
static const uint8_t kMaxReserveLevel = 5;

static int32_t ReserveLevel(void) {
  uint8_t level = PageReadByte(kPageReserveLevel);
  return level > kMaxReserveLevel ? kMaxReserveLevel : level;
}

/* Readings outside these limits are taken for a misread monitor. */
static const int32_t kMinPlausibleMv = 2000;
static const int32_t kMaxPlausibleMv = 5000;
static const int32_t kMaxPlausibleChargeMah = 3000;

/* Full: the cell is near its charge voltage, almost no current flows into it,
 * and the charger itself has stopped. The charger's status input is low
 * alike when it has finished, when it is switched off and when its own
 * thermistor holds it: only a charger that is enabled, and has been seen
 * charging since it was last switched off, can have finished a charge. */
static const int32_t kFullChargeMv = 4050;
static const uint32_t kFullChargeMaxMa = 30;
/* Most cells may be charged only up to 45 degC, and a charger with its own
 * thermistor holds off there, its status then reading as a finished one's:
 * from a degree under that (the converter's spread) no charge is taken for
 * finished. Below 0 degC the same holds for the cold. */
static const int32_t kFullChargeMaxTemp = 440;
static const int32_t kFullChargeMinTemp = 0;

static int ChargerMayHoldForTemperature(int32_t tenths) {
  return tenths >= kFullChargeMaxTemp || tenths <= kFullChargeMinTemp;
}

/* The published temperature, or a sample the spike filter has not yet taken
 * (the charger's thermistor acts on the cell at once). */
static int ChargerMayHoldForHeatOrCold(void) {
  if (ChargerMayHoldForTemperature(PageReadInt32(kPageBatteryTemperature))) return 1;
  return g_Driver.TemperatureRejections > 0 && ChargerMayHoldForTemperature(g_Driver.RejectedTemperature);
}

/* Batteries above this size are charged on the high-current path. */
static const int32_t kLargeBatteryMah = 1600;

static const uint8_t kPackTypeCharging = 2; /* a pack that charges; LED stays off */
static const uint8_t kPackTypeCharging3 = 3; /* a pack that charges and shows it */

static int IsChargingPackType(uint8_t type) {
  return type == kPackTypeCharging || type == kPackTypeCharging3;
}

int ReadAcPresence(int* present) {
  *present = (ReadCompanionInputs() & kAcPresentBit) != 0 ? 1 : 0;
  PageWriteInt32(kPageAcOnline, *present);
  return 0;
}

int ReadPackPower(int* present) {
  if (PageReadInt32(kPagePackPowerOnline) != 0) {
    *present = 1;
    if (IsChargingPackType(PageReadByte(kPageOptionPackType))) {
      PageWriteInt32(kPagePackSupplyActive, 1);
      /* External power feeds the system by itself; the pack only when alone. */
      DrivePackSupply(PageReadInt32(kPageAcOnline) == 1 ? 0 : 1);
    } else {
      DrivePackSupply(0);
    }
  } else {
    *present = 0;
    PageWriteInt32(kPagePackSupplyActive, 0);
    DrivePackSupply(0);
  }
  return 0;
}

int DetectFullCharge(void) {
  uint32_t inputs = ReadCompanionInputs();
  int charging = (inputs & kChargerBusyBit) != 0;
  int enabled = Bank2LineHigh(kChargerEnableBit);
  int supplied;
  int full;
  /* A charger that may have been holding off for heat or cold must be seen
   * charging again, as one that was switched off. */
  if (!enabled || ChargerMayHoldForHeatOrCold()) {
    g_Driver.ChargerSeenCharging = 0;
  } else if (charging) {
    g_Driver.ChargerSeenCharging = 1;
  }
  /* A charger whose supply has just gone stops too: that is no finish. */
  supplied = PageReadInt32(kPageAcOnline) != 0 ||
             (PageReadInt32(kPagePackPowerOnline) != 0 && IsChargingPackType(PageReadByte(kPageOptionPackType)));
  full = supplied && PageReadInt32(kPageBatteryVoltage) > kFullChargeMv &&
         (uint32_t)PageReadInt32(kPageBatteryCurrent) < kFullChargeMaxMa && !charging &&
         g_Driver.ChargerSeenCharging == 1;
  PageWriteByte(kPageFullChargeDetected, full ? 1 : 0);
  return 0;
}

/* A source that comes while the battery is too hot or too cold (or has not
 * yet cooled down after a stop) starts no cycle and leaves the charger off;
 * the recharge check starts one once the battery may be charged. The
 * temperature is this pass's reading, so a battery that has just crossed
 * 60 degC never sees the charger line rise before supervision drops it. */
int OnAcAttached(void) {
  uint8_t type;
  int mayCharge = BatteryMayCharge();
  g_Driver.ChargeCycleActive = mayCharge;
  if (PageReadByte(kPageOverTemperature) == 0) {
    g_Driver.ChargeLedState = kChargeLedSlowBlink;
    UpdateChargeLed();
  }
  DrivePackSupply(0);
  type = PageReadByte(kPageOptionPackType);
  if (!IsChargingPackType(type)) {
    PageWriteInt32(kPageAcOnline, 1);
    if (mayCharge) {
      g_Driver.ChargeEnable = 1;
      DriveChargerEnable();
    }
  } else if (PageReadInt32(kPagePackPowerOnline) != 0) {
    PageWriteInt32(kPageAcOnline, 1);
    g_Driver.ChargeCycleActive = 0;
  }
  return 0;
}

int OnAcRemoved(void) {
  uint8_t type;
  DriveBank2Line(kChargePath73Bit, 0);
  g_Driver.ChargeTimedOut = 0; /* a new attach may charge again */
  type = PageReadByte(kPageOptionPackType);
  if (!IsChargingPackType(type)) {
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
    g_Driver.ChargeTimer = 0;
    PageWriteInt32(kPageAcOnline, 0);
  } else if (PageReadInt32(kPagePackPowerOnline) != 0) {
    DrivePackSupply(1);
    if (PageReadByte(kPageOptionPackType) != kPackTypeCharging3) {
      g_Driver.ChargeLedState = kChargeLedOff;
      UpdateChargeLed();
    }
    PageWriteInt32(kPagePackSupplyActive, 1);
  } else {
    PageWriteInt32(kPageAcOnline, 0);
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
  }
  g_Driver.ChargeCycleActive = 0;
  return 0;
}

int OnPackAttached(void) {
  DrivePackSupply(1);
  g_Driver.ChargeCycleActive = BatteryMayCharge();
  return 0;
}

int OnPackRemoved(void) {
  DriveBank2Line(kChargePath68Bit, 0);
  DriveBank2Line(kChargePath77Bit, 0);
  g_Driver.ChargeLedState = kChargeLedOff;
  UpdateChargeLed();
  PageWriteInt32(kPagePackSupplyActive, 0);
  g_Driver.ChargeCycleActive = 0;
  DrivePackSupply(0);
  return 0;
}

int SelectChargeSource(void) {
  if ((g_Driver.PowerFlags & kPowerAcPresent) != 0) {
    g_Driver.ChargeSource = 0;
    g_Driver.ChargePathSelect = g_Driver.DesignCapacity > kLargeBatteryMah ? 1 : 0;
    SetChargeLedByPercent();
    return 0;
  }
  if ((g_Driver.PowerFlags & kPowerPackPresent) == 0) {
    g_Driver.ChargeCycleActive = 0;
    return 0;
  }
  switch (PageReadByte(kPageOptionPackType)) {
    case kPackTypeCharging:
      PageWriteInt32(kPagePackSupplyActive, 1);
      g_Driver.ChargeEnable = 1;
      g_Driver.ChargeSource = 1;
      g_Driver.ChargePathSelect = 2;
      g_Driver.ChargeLedState = kChargeLedOff;
      UpdateChargeLed();
      SetChargeLedByPercent();
      break;
    case kPackTypeCharging3:
      PageWriteInt32(kPagePackSupplyActive, 1);
      g_Driver.ChargeEnable = 1;
      g_Driver.ChargeSource = 1;
      g_Driver.ChargePathSelect = 3;
      SetChargeLedByPercent();
      break;
    default:
      PageWriteInt32(kPagePackSupplyActive, 0);
      g_Driver.ChargeLedState = kChargeLedOff;
      UpdateChargeLed();
      g_Driver.ChargeSource = 3;
      g_Driver.ChargePathSelect = 4;
      g_Driver.ChargeCycleActive = 0;
      break;
  }
  return 0;
}

static void PublishCapacityFigures(void) {
  int32_t previousEmpty = PageReadInt32(kPageBatteryEmptyCapacity);
  g_Driver.EmptyThreshold =
      ReserveLevel() * kReserveStepMah + previousEmpty + kEmptyMarginMah;
  PageWriteInt32(kPageBatteryEmptyThreshold, g_Driver.EmptyThreshold);
  if (g_Driver.FullCapacity == 0) {
    g_Driver.FullCapacity = PageReadInt32(kPageBatteryFullCapacity);
  }
  PageWriteInt32(kPageBatteryFullCapacity, g_Driver.FullCapacity);
  PageWriteInt32(kPageChargerEnabled, g_Driver.ChargeEnable);
  PageWriteInt32(kPageBatteryChargeAboveEmpty, g_Driver.RemainingAboveEmpty);
  PageWriteInt32(kPageBatteryEmptyCapacity, g_Driver.EmptyCapacity < 0 ? 0 : g_Driver.EmptyCapacity);
  PageWriteInt32(kPageBatteryActiveEmptyCapacity, g_Driver.ActiveEmptyCapacity);
  PageWriteByte(kPageBatteryLearnMode, (uint8_t)g_Driver.LearnMode);
  PageWriteInt32(kPageBatterySenseScale, g_Driver.SenseScale);
  PageWriteInt32(kPageBatteryLifetimeDischarge, g_Driver.LifetimeDischarge);
  PageWriteInt32(kPageBatteryCycleCount, g_Driver.CycleCount);
  PageWriteInt32(kPageBatteryDesignCapacity, g_Driver.DesignCapacity);
}

static int ReadingIsPlausible(void) {
  int32_t mv = PageReadInt32(kPageBatteryVoltage);
  if (mv > kMaxPlausibleMv || mv < kMinPlausibleMv) return 0;
  return PageReadInt32(kPageRemainingCharge) > kMaxPlausibleChargeMah ? 0 : 1;
}

/* A source's present bit follows its input; its change bit says whether the
 * present bit moved in this pass. */
static uint8_t TrackSource(uint8_t flags, int present, uint8_t presentBit, uint8_t changedBit) {
  int was = (flags & presentBit) != 0;
  int now = present == 1;
  flags = (uint8_t)(flags & ~(presentBit | changedBit));
  if (now) flags = (uint8_t)(flags | presentBit);
  if (now != was) flags = (uint8_t)(flags | changedBit);
  return flags;
}

static void DispatchChange(uint8_t flags) {
  int acChanged = (flags & kPowerAcChanged) != 0;
  int packChanged = (flags & kPowerPackChanged) != 0;
  int ac = (flags & kPowerAcPresent) != 0;
  int pack = (flags & kPowerPackPresent) != 0;
  if (!acChanged && !packChanged) {
    SelectChargeSource();
  } else if (acChanged) {
    if (ac) {
      OnAcAttached();
    } else {
      OnAcRemoved();
    }
  } else if (ac) {
    /* A pack that comes or goes while external power feeds the system
     * changes nothing here. */
  } else if (pack) {
    OnPackAttached();
    SelectChargeSource();
  } else {
    OnPackRemoved();
    SelectChargeSource();
  }
}

/* Passes in a row without a plausible reading before the charger goes off:
 * as many as the failed measurements after which the gauge poll switches it
 * off. */
static const int32_t kBlindPassesLimit = 97;

/* A gauge that reads, but never plausibly (a damaged sense-resistor byte
 * makes every charge too large, a damaged curve no full capacity), leaves the
 * supervision as blind as a gauge that does not read, and the two may take
 * turns (a bus that fails now and then): neither count may start again at the
 * other, or the charger runs on unsupervised. */
static int CountBlindPass(void) {
  if (g_Driver.BlindPasses < kBlindPassesLimit) ++g_Driver.BlindPasses;
  if (g_Driver.BlindPasses >= kBlindPassesLimit) {
    g_Driver.ChargeEnable = 0;
    (void)DriveChargerEnable();
  }
  return 0;
}

/* A gauge that does not answer, or reads nonsense, says nothing about the
 * power sources, and
 * what the driver publishes about them must follow them still: a source that
 * went away is handled at once (AcOnline 0, the LED off, the cycle ended).
 * A source that comes is taken up by the first pass with a reading, which
 * the charger needs before it may start. */
static int FollowRemovedSources(void) {
  int ac = 0;
  int pack = 0;
  uint8_t was = g_Driver.PowerFlags;
  uint8_t flags;
  int acGone;
  int packGone;

  ReadAcPresence(&ac);
  ReadPackPower(&pack);
  acGone = (was & kPowerAcPresent) != 0 && ac == 0;
  packGone = (was & kPowerPackPresent) != 0 && pack == 0;
  if (acGone || packGone) {
    flags = (uint8_t)(was & ~(kPowerAcChanged | kPowerPackChanged));
    if (acGone) flags = (uint8_t)((flags & ~kPowerAcPresent) | kPowerAcChanged);
    if (packGone) flags = (uint8_t)((flags & ~kPowerPackPresent) | kPowerPackChanged);
    g_Driver.PowerFlags = flags;
    if (acGone) SetEvent(g_Driver.PwrActiveEvent);
    DispatchChange(flags);
  }
  /* Whatever the flags last saw (a pack that came, or changed its type,
   * while the gauge was blind): with no source there that charges, nothing
   * shows a charge or runs one. */
  if (ac == 0 && !(pack == 1 && IsChargingPackType(PageReadByte(kPageOptionPackType))) &&
      (g_Driver.ChargeLedState != kChargeLedOff || g_Driver.ChargeCycleActive != 0)) {
    g_Driver.ChargeCycleActive = 0;
    g_Driver.ChargeLedState = kChargeLedOff;
    UpdateChargeLed();
  }
  return 0;
}

int EvaluatePowerSource(void) {
  uint32_t failures = g_Driver.GaugeFailCount;
  if (GaugePoll() == 0) {
    /* Only the failures the poll counts (not a refresh a suspend cut). */
    if (g_Driver.GaugeFailCount != failures) {
      (void)CountBlindPass();
      (void)FollowRemovedSources();
    }
    return 0;
  }
  return EvaluatePolledReading();
}

int EvaluatePolledReading(void) {
  int ac = 0;
  int pack = 0;
  uint8_t flags;

  g_Driver.SourceSeenResumes = g_Driver.Resumes;
  ReadAcPresence(&ac);
  ReadPackPower(&pack);
  DetectFullCharge();
  PublishCapacityFigures();
  if (g_Driver.FullCapacity == 0 || !ReadingIsPlausible()) {
    (void)CountBlindPass();
    return FollowRemovedSources();
  }
  g_Driver.BlindPasses = 0;

  flags = TrackSource(g_Driver.PowerFlags, ac, kPowerAcPresent, kPowerAcChanged);
  flags = TrackSource(flags, pack, kPowerPackPresent, kPowerPackChanged);
  g_Driver.PowerFlags = flags;
  if ((flags & kPowerAcChanged) != 0) SetEvent(g_Driver.PwrActiveEvent);
  DispatchChange(flags);
  return 1;
}
