#pragma once
// The invoke key: a per-process secret that the page bridge expects with
// every request, so that only scripts the shell injected can call it.

#include <string>

#include "base/result.h"

namespace talmo {

// 16 random bytes encoded as 20 Z85 characters.
Result<std::string> make_invoke_key();

}  // namespace talmo
