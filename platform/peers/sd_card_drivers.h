// The platform's drivers for a card in the SD/MMC slot, as the device manager
// has them: the block driver sdmmc.dll and the file system fatfs.dll that it
// names. The block driver's initialisation probes the card through the
// companion chip's SD controller (its first command to the card); with no
// answer, because the slot is unpowered or empty, or the controller has no
// clock or was not started, the load fails and the device manager reports
// ERROR_NOT_READY.
//
// Not modelled: the block driver's reads and writes after its load, and what
// it does when the controller is stopped or the slot switched off under it.
#pragma once

#include "platform/hw/slot/sd_slot.h"
#include "platform/kernel/device_manager.h"

namespace vh::peers {

inline constexpr const char16_t* kSdBlockDriverDll = u"sdmmc.dll";
inline constexpr const char16_t* kFatFileSystemDll = u"fatfs.dll";

void install_sd_card_drivers(DeviceManager& devices, SdSlot& slot);

}  // namespace vh::peers
