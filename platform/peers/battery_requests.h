// A component of the platform that asks the battery driver's monitor thread
// for work, as the platform's own components do: it sets its request bits in
// EventFlags (page byte 0x3D3: bit 0 the card slot, bit 1 a refresh, bit 2 the
// option-pack event code it left at 0x3D9) with a read-modify-write of that
// byte, then signals "BATTINT" with SetEvent through a handle it opens by
// name and closes again. Runs on the calling simulated thread.
//
// Not modelled: the platform's own lock around its change of the byte (the
// caller runs alone on the one processor between its read and its write).
#pragma once

#include <cstdint>

#include "platform/handheld.h"

namespace vh::peers {

inline constexpr uint8_t kRequestCardCheck = 0x01, kRequestRefresh = 0x02,
                         kRequestPackEvent = 0x04;

void ask_battery_monitor(Handheld& hh, uint8_t request_bits);
// Leaves an option-pack event code for the monitor and asks for its dispatch.
void announce_pack_event(Handheld& hh, uint8_t code);

}  // namespace vh::peers
