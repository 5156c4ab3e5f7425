// What a PXA25x boot loader and the platform's other drivers set up on the
// processor's pins before the battery driver loads. The virtual handheld's
// GPIO block starts from it, and the programs on QEMU's PXA255 store it
// before they run the driver, so that both compare the driver's work from
// the same pins.
#pragma once

namespace vh {

// The pins the battery driver does not use, with their usual PXA25x
// assignments (function 0 is a plain GPIO).
struct BootPin {
  int pin;
  bool output, high;
  int function;
  bool rising, falling;
};
constexpr BootPin kBootPins[] = {
    {4, false, false, 0, true, true},    // a button, both edges detected
    {11, true, true, 0, false, false},   // a plain output, high
    {15, true, true, 2, false, false},   // nCS1
    {18, false, false, 1, false, false}, // RDY
    {20, true, true, 0, false, false},   // a plain output, high
    {21, true, false, 0, false, false},  // a plain output, low
    {28, false, false, 1, false, false}, // AC97 bit clock
    {29, false, false, 1, false, false}, // AC97 data in
    {30, true, false, 2, false, false},  // AC97 data out
    {31, true, false, 2, false, false},  // AC97 sync
    {33, true, true, 2, false, false},   // nCS5
    {34, false, false, 1, false, false}, // FFUART receive
    {35, false, false, 1, false, false}, // FFUART CTS
    {39, true, true, 2, false, false},   // FFUART transmit
    {40, true, true, 2, false, false},   // FFUART DTR
    {41, true, true, 2, false, false},   // FFUART RTS
    {46, false, false, 2, false, false}, // STUART receive
    {47, true, true, 1, false, false},   // STUART transmit
    {48, true, true, 2, false, false},   // card socket nPOE
    {49, true, true, 2, false, false},   // nPWE
    {50, true, true, 2, false, false},   // nPIOR
    {51, true, true, 2, false, false},   // nPIOW
    {52, true, true, 2, false, false},   // nPCE1
    {53, true, true, 2, false, false},   // nPCE2
    {54, true, true, 2, false, false},   // nPSKTSEL
    {55, true, true, 2, false, false},   // nPREG
    {56, false, false, 1, false, false}, // nPWAIT
    {57, false, false, 1, false, false}, // nIOIS16
    {59, true, false, 0, false, false},  // the pack-supply line: a plain output, low
    {78, true, true, 2, false, false},   // nCS2
    {79, true, true, 2, false, false},   // nCS3
    {80, true, true, 2, false, false},   // nCS4
};

}  // namespace vh
