#pragma once
// An ordered list of HTTP-style header fields with case-insensitive lookup.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmo {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces every field of that name (compared without case) by one field.
  void set(std::string name, std::string value);
  void append(std::string name, std::string value);
  void reserve(size_t fields) { fields_.reserve(fields); }
  std::optional<std::string> get(std::string_view name) const;
  // The first field of that name's value, without a copy; null when absent.
  const std::string* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace talmo
