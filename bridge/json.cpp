#include "bridge/json.h"

#include <simdjson.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/json_validator.h"

namespace talmo {
namespace {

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
      // Only a number or a literal.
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

// Builds the nlohmann value from the parser's document, in place so that no
// value is moved twice. Non-negative integers are unsigned, as the shell's
// readers of arguments expect; of two members with one name the last wins.
void build(simdjson::dom::element element, nlohmann::json& out) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      // A local copy: iterating a temporary's array would dangle.
      const simdjson::dom::array array = element.get_array().value_unsafe();
      out = nlohmann::json::array();
      auto& items = *out.get_ptr<nlohmann::json::array_t*>();
      items.reserve(array.size());
      for (simdjson::dom::element item : array) build(item, items.emplace_back());
      return;
    }
    case Type::OBJECT: {
      const simdjson::dom::object object = element.get_object().value_unsafe();
      out = nlohmann::json::object();
      auto& members = *out.get_ptr<nlohmann::json::object_t*>();
      for (simdjson::dom::key_value_pair member : object)
        build(member.value, members.try_emplace(members.end(), std::string(member.key))->second);
      return;
    }
    case Type::INT64: {
      const int64_t value = element.get_int64().value_unsafe();
      if (value < 0)
        out = value;
      else
        out = static_cast<uint64_t>(value);
      return;
    }
    case Type::UINT64:
      out = element.get_uint64().value_unsafe();
      return;
    case Type::DOUBLE:
      out = element.get_double().value_unsafe();
      return;
    case Type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return;
    case Type::BOOL:
      out = element.get_bool().value_unsafe();
      return;
    case Type::NULL_VALUE:
      out = nullptr;
      return;
  }
}

// Texts up to this size are parsed in one parser per thread, kept warm. A
// larger text gets a parser of its own, freed with it: its buffers are
// several times the text, and no thread should keep those of the largest
// text it ever read.
constexpr size_t kWarmParserBytes = 256u << 10;

static_assert(PaddedBytes::kPadding >= simdjson::SIMDJSON_PADDING);

// Parses `text` and hands its document to `use`; fails with the parser's
// message. `padded`: the text is followed by the parser's padding, so it is
// read where it lies rather than copied first.
template <class Use>
Result<void> parse(std::string_view text, bool padded, Use&& use) {
  // An empty view may have no data at all, which the parser would copy from.
  if (text.empty()) return fail(simdjson::error_message(simdjson::EMPTY));
  auto parse_in = [&](simdjson::dom::parser& parser) -> Result<void> {
    simdjson::dom::element root;
    if (const auto error = parser.parse(text.data(), text.size(), !padded).get(root); error)
      return fail(simdjson::error_message(error));
    use(root);
    return {};
  };
  // Sized up front. The parser counts a value inside the innermost array or
  // object as a level of its own.
  auto sized = [](simdjson::dom::parser& parser, size_t bytes) -> Result<void> {
    if (const auto error = parser.allocate(bytes, kMaxJsonNesting + 1); error)
      return fail(simdjson::error_message(error));
    return {};
  };
  if (text.size() > kWarmParserBytes) {
    simdjson::dom::parser own;
    if (Result<void> ready = sized(own, text.size()); !ready) return ready;
    return parse_in(own);
  }
  // Requests are read on the main thread and on workers.
  thread_local simdjson::dom::parser warm;
  thread_local Result<void> warm_ready = sized(warm, kWarmParserBytes);
  if (!warm_ready) return warm_ready;
  return parse_in(warm);
}

}  // namespace

PaddedBytes::PaddedBytes(Bytes bytes) : bytes_(std::move(bytes)) {
  bytes_.reserve(bytes_.size() + kPadding);
}

Result<nlohmann::json> read_json(JsonText text) {
  nlohmann::json value;
  if (Result<void> parsed = parse(text.text(), text.padded(),
                                  [&](simdjson::dom::element root) { build(root, value); });
      !parsed)
    return parsed.error();
  return value;
}

Result<void> check_json(JsonText text) {
  // The validator allocates nothing and vouches only for what the parser
  // accepts; the parser judges the rest.
  if (vouches_for_json(text.text(), kMaxJsonNesting)) return {};
  return parse(text.text(), text.padded(), [](simdjson::dom::element) {});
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
