#pragma once
// Random bytes from the operating system's entropy source.

#include <cstdint>
#include <span>

#include "base/result.h"

namespace talmo {

// Fills the whole buffer or fails with a text naming the system error.
Result<void> fill_random(std::span<uint8_t> buffer);

}  // namespace talmo
