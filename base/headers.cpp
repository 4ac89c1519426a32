/*
 * Stores fields in insertion order and finds them by a linear scan, so with duplicate names the
 * first one wins.
 */
#include "base/headers.h"

#include <algorithm>

namespace talmo {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Folds only A to Z, so other bytes must match exactly, whatever the process locale.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

void Headers::set(std::string name, std::string value) {
  // A replaced field moves to the end: setting A in the list A, B leaves B, A.
  std::erase_if(fields_, [&](const Field& f) { return equals_ignoring_ascii_case(f.first, name); });
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::append(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> Headers::get(std::string_view name) const {
  if (const std::string* value = find(name)) return *value;
  return std::nullopt;
}

// The pointer goes into fields_, so a later set(), append() or reserve() may invalidate it.
const std::string* Headers::find(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (equals_ignoring_ascii_case(n, name)) return &v;
  return nullptr;
}

}  // namespace talmo
