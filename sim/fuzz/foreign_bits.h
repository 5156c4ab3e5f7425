// The invariant foreign-bits (foreign_bits.cpp).
#pragma once

#include <memory>

#include "sim/fuzz/invariants.h"

namespace battsim::fuzz {

std::unique_ptr<Invariant> make_foreign_bits();

}  // namespace battsim::fuzz
