// One sequence of the driver's processor-side calls, run both on QEMU's
// PXA255 (programs/bus_sequence_check.cpp) and on the virtual handheld
// (host/bus_trace_host.cpp), so that the two buses' traces can be compared
// access by access.
#pragma once

// The windows, the SSP pins, the port's set-up, a read and a write of the
// pack's memory, the two command-0x10 sequences and the status query.
void RunPackSequence();

// Initialisation: SPI_Init, up to the start of the monitor thread (whose own
// accesses are not part of the sequence); then another component switches
// the slot's power on and off (no card in the slot).
void RunInitSequence();
