/*
 * Encodes random bytes as text; if filling them fails, that error is returned and no key.
 */
#include "app/invoke_key.h"

#include <array>
#include <cstdint>

#include "base/entropy.h"
#include "base/z85.h"

namespace talmo {

Result<std::string> make_invoke_key() {
  std::array<uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes); !filled) return filled.error();
  return z85_encode(bytes);
}

}  // namespace talmo
