// What the virtual handheld is when a scenario says nothing about it, in
// words, from the models' own defaults (battsim --for prints it).
#pragma once

#include <string>

namespace battsim {

std::string default_world_description();

}  // namespace battsim
