#pragma once
// Unicode character classes that do not depend on the process locale.

namespace talmo {

// True for Unicode letters (general category L*) and numbers (N*).
bool is_unicode_alphanumeric(char32_t code_point);

}  // namespace talmo
