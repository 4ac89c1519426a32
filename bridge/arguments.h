#pragma once
// Reading a command's named arguments from a request body, with the error
// texts a page receives when they are missing or malformed.

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "bridge/json.h"
#include "bridge/request.h"

namespace talmo {

// The name of the command without its group: the part after '|' if any.
std::string_view bare_command_name(std::string_view command);

// "invalid args `<key>` for command `<command>`: <reason>"
Error argument_error(const BridgeRequest& request, std::string_view key, std::string_view reason);

namespace detail {

// The value under `key`, nullptr when absent; fails for byte bodies.
Result<const nlohmann::json*> find_argument(const BridgeRequest& request, std::string_view key);
Error missing_argument(const BridgeRequest& request, std::string_view key);
std::string integer_range_message(const nlohmann::json& value, std::string_view range);

// Types that validate themselves provide `static Result<T> parse_json(const nlohmann::json&)`.
template <class T>
concept SelfParsing = requires(const nlohmann::json& j) {
  { T::parse_json(j) } -> std::same_as<Result<T>>;
};

template <class T>
inline constexpr bool kIsVector = false;
template <class E, class A>
inline constexpr bool kIsVector<std::vector<E, A>> = true;

template <class T>
Result<T> convert_argument(const nlohmann::json& value) {
  if constexpr (SelfParsing<T>) {
    return T::parse_json(value);
  } else if constexpr (kIsVector<T>) {
    // Element by element, so that numbers inside a list get the same range
    // checks as a number on its own (the reader would convert them unchecked).
    if (!value.is_array())
      return fail("type must be array, but is " + std::string(value.type_name()));
    T out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto converted = convert_argument<typename T::value_type>(element);
      if (!converted) return converted.error();
      out.push_back(std::move(*converted));
    }
    return out;
  } else if constexpr (std::is_floating_point_v<T>) {
    // A double outside the target's range would convert with undefined behaviour.
    if (!value.is_number())
      return fail("type must be number, but is " + std::string(value.type_name()));
    const double v = value.get<double>();
    if (v < static_cast<double>(std::numeric_limits<T>::lowest()) ||
        v > static_cast<double>(std::numeric_limits<T>::max())) {
      return fail("invalid value: " + value.dump() + ", expected a number within the range of " +
                  (sizeof(T) == sizeof(float) ? "f32" : "f64"));
    }
    return static_cast<T>(v);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // The reader would wrap or truncate silently: demand an integer in range.
    using Limits = std::numeric_limits<T>;
    bool in_range = false;
    if (value.is_number_unsigned()) {
      in_range = value.get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
    } else if (value.is_number_integer()) {
      int64_t v = value.get<int64_t>();
      in_range = v >= static_cast<int64_t>(Limits::min()) &&
                 (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(Limits::max()));
    } else if (!value.is_number_float()) {
      return fail("type must be number, but is " + std::string(value.type_name()));
    }
    if (!in_range) {
      return fail(integer_range_message(
          value, std::to_string(Limits::min()) + " to " + std::to_string(Limits::max())));
    }
    return value.is_number_unsigned() ? static_cast<T>(value.get<uint64_t>())
                                      : static_cast<T>(value.get<int64_t>());
  } else {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return fail(json_error_message(e));
    }
  }
}

template <class T>
Result<T> wrap_conversion(const BridgeRequest& request, std::string_view key,
                          const nlohmann::json& value) {
  auto converted = convert_argument<T>(value);
  if (!converted) return argument_error(request, key, converted.error().message);
  return converted;
}

}  // namespace detail

// A required argument. Fails when the body is bytes, the key is missing or the
// value has the wrong shape.
template <class T>
Result<T> read_argument(const BridgeRequest& request, std::string_view key) {
  auto found = detail::find_argument(request, key);
  if (!found) return found.error();
  if (*found == nullptr) return detail::missing_argument(request, key);
  return detail::wrap_conversion<T>(request, key, **found);
}

// An optional argument: missing and null are both absent.
template <class T>
Result<std::optional<T>> read_optional_argument(const BridgeRequest& request,
                                                std::string_view key) {
  auto found = detail::find_argument(request, key);
  if (!found) return found.error();
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto value = detail::wrap_conversion<T>(request, key, **found);
  if (!value) return value.error();
  return std::optional<T>(std::move(*value));
}

}  // namespace talmo
