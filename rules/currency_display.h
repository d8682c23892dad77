// The currency display text LATTICE1 writes into its caller's buffer, which it is not told the
// length of: the caller must give room for the longest text.
#pragma once

#include <cstddef>

#include "caller_sizes.h"

namespace kelpa::rules {

// The room the contract asks of the caller, which the longest display text fills (lattice.cpp).
inline constexpr std::size_t kDisplayTextBytes = contract::kDisplayBufferBytes;

}  // namespace kelpa::rules
