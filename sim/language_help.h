// `battsim help scenario`: the scenario language's statements, a line or two
// each (the README's scenario reference in full).
#pragma once

namespace battsim {

const char* scenario_language_help();

}  // namespace battsim
