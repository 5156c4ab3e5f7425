/* The battery monitor's memory function commands. Every command goes to the
 * only slave on the bus after a reset and Skip ROM, then names one address. */
#ifndef BATTMGR_MONITOR_MEMORY_H
#define BATTMGR_MONITOR_MEMORY_H

#include <stdint.h>

#include "driver/os_services.h"

/* Command bytes. */
static const int32_t kMonitorReadRom = 0x33;
static const int32_t kMonitorReadData = 0x69;
static const int32_t kMonitorWriteData = 0x6C;
static const int32_t kMonitorRecallData = 0xB8;
static const int32_t kMonitorCopyData = 0x48;

/* What the 1-Wire master sends to read a byte. */
static const int32_t kOneWireReadSlot = 0xFF;

/* Memory map. Two-byte registers hold their most significant byte first. */
static const uint8_t kMonitorVoltage = 0x0C;     /* 11-bit signed in 15..5, 4.88 mV units */
static const uint8_t kMonitorCurrent = 0x0E;     /* 13-bit signed in 15..3, 15.625 uV units */
static const uint8_t kMonitorAcr = 0x10;         /* 16-bit signed, 6.25 uVh units */
static const uint8_t kMonitorTemperature = 0x18; /* 11-bit signed in 15..5, 0.125 degC units */
static const uint8_t kMonitorEepromBlock0 = 0x20;
static const uint8_t kMonitorEepromBlock1 = 0x30;
static const int32_t kMonitorEepromBlockSize = 16;

/* The monitor programs a block for up to 10 ms after Copy Data; a command in
 * that time can find the block half written. */
static const DWORD kMonitorCopyTimeMs = 10;

/* Each returns 1 when every byte was exchanged, else 0 at the first failure. */
int GaugeReadMemory(uint8_t address, int32_t length, uint8_t* buffer);
int GaugeWriteMemory(uint8_t address, int32_t length, const uint8_t* data);
/* Reloads the shadow memory of the block that holds `address` from EEPROM. */
int GaugeRecallData(uint8_t address);
/* Programs the block that holds `address` from its shadow memory, and waits
 * out the programming time. */
int GaugeCopyData(uint8_t address);

#endif
