/*
 * Supplies the text that 'battsim help scenario' prints, as one string constant. Nothing in it is
 * derived from the parser, so a statement added to or changed in the language has to be edited
 * here by hand.
 */
#include "sim/language_help.h"

namespace battsim {

// The adjacent literals join into one string with nothing put between them, so a line that loses
// its \n runs into the next. The constant lives as long as the program, and the caller neither
// frees nor copies it. The text holds bare percent signs, as in 'soc P%', so it must be printed
// through "%s", as main does, and not passed as a format itself.
const char* scenario_language_help() {
  return "Scenario language: one statement a line, '#' starts a comment.\n"
         "  at TIME STATEMENT      runs at that device time after the load (250ms, 90s, 15m, 2h, 1d, 1h30m);\n"
         "                         without 'at': setup, before the driver loads\n"
         "World:\n"
         "  ac on|off   temperature C [over DURATION]   load MA   adapter MA\n"
         "  battery soc P% | acr MAH | capacity MAH | age CYCLES | serial N [crc C] | absent | present\n"
         "  eeprom ADDR BYTE...  (setup)   brownout MV (setup)   charger thermistor on|off\n"
         "  pack type N | none | power on|off | status B0 B1 B2 B3   card insert|remove\n"
         "  suspend   wake   suspend during refresh (the press waits, up to 10 s, for a refresh under way)\n"
         "  page NAME VALUE   adc ideal (setup)   ssp ideal (setup)\n"
         "Faults:\n"
         "  fault reset-hang on|off   fault byte-stall on|off   fault byte-stall after N\n"
         "  fault monitor-vanish N   fault eeprom ADDR BYTE   one-wire clock HZ (setup)\n"
         "  fault registry create|open|set|query|delete N   fault wait\n"
         "  fault service VirtualAlloc|VirtualCopy|InterruptInitialize|CreateThread N (setup)\n"
         "Client calls (each runs to its end; one not back within 10m fails):\n"
         "  ioctl CODE [BYTE]   read   write BYTE   sdpower on|off\n"
         "  ... if awake    made only on an awake system; one a suspend or a power loss cuts is not a failure;\n"
         "                  a status query that returns TRUE must return the attached pack's status\n"
         "Other programs and components:\n"
         "  clients SEED    a burst of client threads, not waited for; each must return within 10m awake\n"
         "  request BITS    sets request bits of EventFlags and signals BATTINT\n"
         "  ... if powered  after page, request or clients: only while the handheld has power\n"
         "Checks and the rest:\n"
         "  expect NAME OP VALUE [+- TOL] [within|for DURATION]   (battsim --fields lists the names)\n"
         "  show page   end   include FILE   at T repeat N every D ... done\n";
}

}  // namespace battsim
