#include "bridge/json_reader.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "bridge/json_validator.h"

namespace talmo {
namespace {

// Whether arrays and objects nest at most `limit` deep. Text that is not JSON
// may pass; the parser reports it.
bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Walks the text as the reader does, building nothing.
class Checker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t value, const string_t& text) override {
    // The reader refuses what a double cannot hold.
    if (std::isfinite(value)) return true;
    message = "number overflow parsing '" + text + "'";
    return false;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    message = json_error_message(e);
    return false;
  }
};

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr auto kStructural = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\"[]{}")) table[c] = true;
  return table;
}();

// Scans a JSON text front to back, delimiting values without reading them.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ == text_.size(); }
  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }
  bool take(char c) {
    skip_space();
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool peek(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  // A string starting at the cursor, quotes included.
  std::optional<std::string_view> string() {
    const size_t start = pos_;
    if (pos_ == text_.size() || text_[pos_] != '"') return std::nullopt;
    if (!skip_string()) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }
  // A value starting at the cursor: a string, an array or object (to its
  // matching bracket) or a literal (to the next delimiter).
  std::optional<std::string_view> value() {
    skip_space();
    const size_t start = pos_;
    if (pos_ == text_.size()) return std::nullopt;
    const char first = text_[pos_];
    if (first == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (first == '[' || first == '{') {
      size_t depth = 0;
      do {
        const char c = text_[pos_];
        if (c == '"') {
          if (!skip_string()) return std::nullopt;
          continue;
        }
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') --depth;
        ++pos_;
        // Most bytes are neither quotes nor brackets: pass them in a tight loop.
        while (depth > 0 && pos_ < text_.size() &&
               !kStructural[static_cast<unsigned char>(text_[pos_])])
          ++pos_;
      } while (depth > 0 && pos_ < text_.size());
      if (depth > 0) return std::nullopt;
    } else {
      // Only a number or a literal: checked alone, a value could otherwise
      // start with what a whole text may (nlohmann skips a byte order mark).
      if (std::string_view("-0123456789tfn").find(first) == std::string_view::npos)
        return std::nullopt;
      while (pos_ < text_.size() && !is_json_space(text_[pos_]) && text_[pos_] != ',' &&
             text_[pos_] != '}' && text_[pos_] != ']')
        ++pos_;
      if (pos_ == start) return std::nullopt;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  // From an opening quote past its closing one.
  bool skip_string() {
    size_t from = pos_ + 1;
    for (;;) {
      const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
      if (!found) return false;
      const size_t quote = static_cast<const char*>(found) - text_.data();
      size_t backslashes = 0;
      while (quote - backslashes > pos_ + 1 && text_[quote - backslashes - 1] == '\\')
        ++backslashes;
      from = quote + 1;
      if (backslashes % 2 == 0) break;
    }
    pos_ = from;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The reader's message for text the scanner could not follow, or the type
// error for JSON that is not an object.
Error not_an_object(std::string_view text) {
  Result<void> checked = check_json(text);
  if (!checked) return checked.error();
  return fail("invalid type: expected a JSON object");
}

// Whether `text` may hold the integer -0, which the fast parser cannot tell
// from 0 but nlohmann reads as a signed integer: a '-0' where a value can
// start, not followed by more of a number. Matches inside strings only cost
// the fast path.
bool may_hold_negative_zero(std::string_view text) {
  for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + 2 < text.size() ? text[at + 2] : ' ';
    const bool value_start =
        is_json_space(before) || before == '[' || before == ',' || before == ':';
    const bool number_ends =
        !(after >= '0' && after <= '9') && after != '.' && after != 'e' && after != 'E';
    if (value_start && number_ends) return true;
  }
  return false;
}

// Builds the nlohmann value from the fast parser's document, exactly as
// nlohmann::json::parse would read the same text; gives up (nullopt) on
// anything it cannot vouch for, so the caller reads the text the slow way.
class DomBuilder {
 public:
  explicit DomBuilder(std::string_view text) : text_(text) {}

  // Builds into `out`, in place so that no value is moved twice; false for
  // what the builder cannot vouch for.
  bool build(simdjson::dom::element element, nlohmann::json& out, size_t depth = 0) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
      case Type::ARRAY: {
        if (depth == kMaxJsonNesting) return false;
        // A local copy: iterating a temporary's array would dangle.
        const simdjson::dom::array array = element.get_array().value_unsafe();
        out = nlohmann::json::array();
        auto& items = *out.get_ptr<nlohmann::json::array_t*>();
        items.reserve(array.size());
        for (simdjson::dom::element item : array) {
          if (!build(item, items.emplace_back(), depth + 1)) return false;
        }
        return true;
      }
      case Type::OBJECT: {
        if (depth == kMaxJsonNesting) return false;
        const simdjson::dom::object object = element.get_object().value_unsafe();
        out = nlohmann::json::object();
        auto& members = *out.get_ptr<nlohmann::json::object_t*>();
        for (simdjson::dom::key_value_pair member : object) {
          // A repeated name is built over its earlier value: the last wins, as in nlohmann.
          auto slot = members.try_emplace(members.end(), std::string(member.key));
          if (!build(member.value, slot->second, depth + 1)) return false;
        }
        return true;
      }
      case Type::INT64: {
        const int64_t value = element.get_int64().value_unsafe();
        if (value == 0 && negative_zero_possible()) return false;
        if (value < 0)
          out = value;
        else
          out = static_cast<uint64_t>(value);
        return true;
      }
      case Type::UINT64:
        out = element.get_uint64().value_unsafe();
        return true;
      case Type::DOUBLE:
        out = element.get_double().value_unsafe();
        return true;
      case Type::STRING:
        out = std::string(element.get_string().value_unsafe());
        return true;
      case Type::BOOL:
        out = element.get_bool().value_unsafe();
        return true;
      case Type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

 private:
  bool negative_zero_possible() {
    if (!negative_zero_) negative_zero_ = may_hold_negative_zero(text_);
    return *negative_zero_;
  }

  std::string_view text_;
  std::optional<bool> negative_zero_;
};

// Texts up to this size are parsed in one parser per thread, kept warm. A
// larger text gets a parser of its own, freed with it: its buffers are
// several times the text, and no thread should keep those of the largest
// text it ever read.
constexpr size_t kWarmParserBytes = 256u << 10;

// Parses `text` with the fast parser, nesting at most kMaxJsonNesting deep,
// and hands the document to `use`; false for anything that parser refuses
// (errors, numbers beyond 64 bits, a byte order mark, deeper nesting), which
// the caller leaves to nlohmann.
// `padded`: the text's storage runs on for the parser's padding, so it is
// read in place rather than copied first.
template <class Use>
bool fast_parse(std::string_view text, bool padded, Use&& use) {
  // An empty view may have no data at all, which the parser would copy from.
  if (text.empty()) return false;
  auto parse_in = [&](simdjson::dom::parser& parser) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS)
      return false;
    return use(root);
  };
  // Sized up front, so that parsing never grows the buffers past the nesting limit.
  auto sized = [](simdjson::dom::parser& parser, size_t bytes) {
    return parser.allocate(bytes, kMaxJsonNesting) == simdjson::SUCCESS;
  };
  if (text.size() > kWarmParserBytes) {
    simdjson::dom::parser own;
    return sized(own, text.size()) && parse_in(own);
  }
  // Requests are read on the main thread and on workers.
  thread_local simdjson::dom::parser warm;
  thread_local bool warm_sized = sized(warm, kWarmParserBytes);
  return warm_sized && parse_in(warm);
}

// What the JSON string `text` holds when it has no escapes to undo (so its
// text between the quotes is the value); nullopt for any other text.
std::optional<std::string_view> plain_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view inner = text.substr(1, text.size() - 2);
  for (unsigned char c : inner)
    if (c < 0x20 || c == '"' || c == '\\') return std::nullopt;
  if (!is_valid_utf8(inner)) return std::nullopt;
  return inner;
}

// The value of a text that is a lone string without escapes, a lone unsigned
// integer of up to 19 digits, a literal, or an empty object or array, read
// without a parser: the members of a bridge message and most payloads are
// such texts, and a parser's set-up would cost more than reading them.
// Nullopt for every other text, as for one with space around the value. The
// value is the one the parsers give.
std::optional<nlohmann::json> read_without_parser(std::string_view text) {
  if (text == "{}") return nlohmann::json::object();
  if (text == "[]") return nlohmann::json::array();
  if (text == "null") return nlohmann::json();
  if (text == "true" || text == "false") return nlohmann::json(text == "true");
  if (std::optional<std::string_view> inner = plain_string(text))
    return nlohmann::json(std::string(*inner));
  if (text.empty() || text.size() > 19 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return nlohmann::json(value);
}

// The value of `text` read by the fast parser, or nullopt for anything that
// parser refuses or the builder cannot vouch for.
std::optional<nlohmann::json> read_json_fast(std::string_view text, bool padded) {
  std::optional<nlohmann::json> value;
  fast_parse(text, padded, [&](simdjson::dom::element root) {
    value.emplace();
    if (DomBuilder(text).build(root, *value)) return true;
    value.reset();
    return false;
  });
  return value;
}

// What the reader refuses before nlohmann judges a text: nesting past the
// limit, and a NUL byte, which nlohmann reads as the end of the text, ignoring
// what follows ("1\0x" reads as 1); no JSON text holds one.
Result<void> refused_before_nlohmann(std::string_view text) {
  if (!nesting_within(text, kMaxJsonNesting))
    return fail("JSON nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  if (text.find('\0') != std::string_view::npos)
    return fail("syntax error: a JSON text cannot hold a NUL byte");
  return {};
}

Result<void> check_text(std::string_view text, bool padded) {
  // What the validator or the fast parser accepts, nlohmann reads too; the
  // rest is judged, and its message written, by nlohmann.
  if (vouches_for_json(text, kMaxJsonNesting)) return {};
  if (fast_parse(text, padded, [](simdjson::dom::element) { return true; })) return {};
  if (Result<void> refused = refused_before_nlohmann(text); !refused) return refused.error();
  Checker checker;
  if (!nlohmann::json::sax_parse(text, &checker)) return fail(checker.message);
  return {};
}

Result<nlohmann::json> read_text(std::string_view text, bool padded) {
  if (std::optional<nlohmann::json> value = read_without_parser(text)) return std::move(*value);
  if (std::optional<nlohmann::json> value = read_json_fast(text, padded)) return std::move(*value);
  if (Result<void> refused = refused_before_nlohmann(text); !refused) return refused.error();
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Not only parse_error: a number too large for a double ("1e999") throws
    // out_of_range, which must not escape into the transports.
    return fail(json_error_message(e));
  }
}

}  // namespace

Result<void> check_json(std::string_view text) {
  return check_text(text, false);
}

static_assert(kReaderPadding >= simdjson::SIMDJSON_PADDING);

Result<void> check_json_in_place(std::string_view text) {
  return check_text(text, true);
}

Result<nlohmann::json> read_json(std::string_view text) {
  return read_text(text, false);
}

Result<nlohmann::json> read_json_in_place(std::string_view text) {
  return read_text(text, true);
}

Result<void> for_each_member(std::string_view text, const MemberVisit& visit) {
  Scanner scan(text);
  if (!scan.take('{')) return not_an_object(text);
  if (!scan.take('}')) {
    do {
      scan.skip_space();
      std::optional<std::string_view> name = scan.string();
      if (!name || !scan.take(':')) return not_an_object(text);
      std::optional<std::string_view> value = scan.value();
      if (!value) return not_an_object(text);
      if (Result<void> visited = visit(*name, *value); !visited) return visited;
    } while (scan.take(','));
    if (!scan.take('}')) return not_an_object(text);
  }
  scan.skip_space();
  if (!scan.at_end()) return not_an_object(text);
  return {};
}

std::string json_error_message(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const size_t end = text.find("] "); end != std::string_view::npos)
      text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace talmo
