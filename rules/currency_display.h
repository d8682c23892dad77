// The currency display text LATTICE1 writes into its caller's buffer, which it is not told the
// length of: the caller must give room for the longest text.
#pragma once

#include <cstddef>

namespace kelpa::rules {

// The longest display text, "0.01;" and the yen sign, with its NUL.
inline constexpr std::size_t kDisplayTextBytes = 7;

}  // namespace kelpa::rules
