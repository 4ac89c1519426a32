#pragma once
// The languages the user reads and writes, from the locale settings of the
// environment, as the message catalogues of every other program see them.

#include <string>
#include <string_view>
#include <vector>

namespace talmo {

// The values of the locale variables; empty when unset.
struct LocaleSettings {
  std::string_view language;  // LANGUAGE: a colon-separated list of preferences
  std::string_view lc_all;
  std::string_view lc_messages;
  std::string_view lang;
};

// At most this many languages: each one costs a dictionary in memory and a
// lookup for every checked word.
inline constexpr size_t kMaxUserLanguages = 8;

// Most preferred first, as "ll" or "ll_CC" (language lower case, country
// upper case), without codeset or modifier, each once. The messages locale is
// the first set of LC_ALL, LC_MESSAGES and LANG; LANGUAGE's list comes before
// it, unless that locale is C or POSIX, which means no language at all. The
// locale stays last because LANGUAGE often names bare languages ("de:en"),
// and dictionaries are named by language and country.
// Entries that are no locale name are dropped.
std::vector<std::string> user_languages(const LocaleSettings& settings);

}  // namespace talmo
