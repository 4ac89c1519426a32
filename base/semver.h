#pragma once
// Semantic versions "MAJOR.MINOR.PATCH[-pre][+build]", parsed strictly and
// ordered by precedence: a pre-release sorts before its release, and build
// metadata never takes part in comparisons.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo {

struct Semver {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build metadata identifiers

  static Result<Semver> parse(std::string_view text);
  std::string to_string() const;

  // Precedence: versions that differ only in build metadata are equal.
  friend std::strong_ordering operator<=>(const Semver& a, const Semver& b);
  friend bool operator==(const Semver& a, const Semver& b) { return (a <=> b) == 0; }
};

}  // namespace talmo
