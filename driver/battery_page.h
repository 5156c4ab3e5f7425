/* The shared battery status page: a packed record of little-endian fields,
 * every one of them read and written a byte at a time. */
#ifndef BATTMGR_BATTERY_PAGE_H
#define BATTMGR_BATTERY_PAGE_H

#include <stdint.h>

#include "driver/hw_access.h"

/* Field offsets (int32 unless marked byte). */
static const uint32_t kPageAcOnline = 0x80;
static const uint32_t kPagePackPowerOnline = 0x84;
static const uint32_t kPageBatteryChargeAboveEmpty = 0x88;
static const uint32_t kPageBatteryFullCapacity = 0x8C;
static const uint32_t kPageBatteryEmptyThreshold = 0x90;
static const uint32_t kPageBatteryCurrent = 0x94;
static const uint32_t kPagePackSupplyActive = 0xA4;
static const uint32_t kPageBatteryPercent = 0xA8;
static const uint32_t kPageWirelessPowerEnable = 0xB4;
static const uint32_t kPageChargerEnabled = 0xB8;
static const uint32_t kPageGaugeReloadRequest = 0xBC;   /* byte */
static const uint32_t kPageBatteryAboveCritical = 0xBD; /* byte */
static const uint32_t kPageOverTemperature = 0xBE;      /* byte */
static const uint32_t kPageChargeLedSteady = 0xBF;      /* byte */
static const uint32_t kPageBatteryVoltage = 0xC4;
static const uint32_t kPageBatteryTemperature = 0xC8;
static const uint32_t kPageCriticalShutdown = 0xCC;
static const uint32_t kPageFullChargeDetected = 0xD0; /* byte */
static const uint32_t kPageRemainingCharge = 0xD1;
static const uint32_t kPageBatteryEmptyCapacity = 0xD5;
static const uint32_t kPageBatteryActiveEmptyCapacity = 0xD9;
static const uint32_t kPageBatterySenseScale = 0xDD;
static const uint32_t kPageBatteryLearnMode = 0xE1; /* byte */
static const uint32_t kPageRemainingEnergy = 0xE2;
static const uint32_t kPageBatteryLifetimeDischarge = 0xE6;
static const uint32_t kPageBatteryRoomTempCapacity = 0xEA;
static const uint32_t kPageBatteryCycleCount = 0xEE;
static const uint32_t kPageBatteryDesignCapacity = 0xF2;
static const uint32_t kPageWirelessBatteryOk = 0xF8; /* byte */
static const uint32_t kPageBatteryDischarging = 0xF9;
static const uint32_t kPageSdDeviceActive = 0x31A;
static const uint32_t kPageEventFlags = 0x3D3;       /* byte */
static const uint32_t kPagePackEventCode = 0x3D9;    /* byte */
static const uint32_t kPagePackControlFlag = 0x3DA;  /* byte */
static const uint32_t kPagePackSignalsClear = 0x606; /* byte */
static const uint32_t kPageWakeSignalRequest = 0x60B; /* byte */
static const uint32_t kPagePageSignature = 0x808;
static const uint32_t kPageOptionPackType = 0x80D; /* byte */
static const uint32_t kPageReserveLevel = 0x80E;   /* byte */

static const uint32_t kPageSignatureValid = 0xAAAAAAAAu;

/* EventFlags bits. */
static const uint8_t kEventCheckCard = 0x01;
static const uint8_t kEventRefresh = 0x02;
static const uint8_t kEventPackDispatch = 0x04;
static const uint8_t kEventRefreshRunning = 0x10;
static const uint8_t kEventSuspendedInRefresh = 0x20;

/* Through the Page window. */
uint8_t PageReadByte(uint32_t offset);
void PageWriteByte(uint32_t offset, uint8_t value);
int32_t PageReadInt32(uint32_t offset);
void PageWriteInt32(uint32_t offset, int32_t value);

/* At the page's kernel address, for the power entry points and the exports
 * that do not use the window. */
HwAddr KernelPageAddress(uint32_t offset);

#endif
