#pragma once
// Raw bytes, as requests, answers and files carry them.

#include <cstdint>
#include <memory>
#include <vector>

namespace talmo {

using Bytes = std::vector<uint8_t>;
// Bytes that something else holds too (a request's payload answered as it came).
using SharedBytes = std::shared_ptr<const Bytes>;

}  // namespace talmo
