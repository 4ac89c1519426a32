/*
 * Reduces the locale variables to a short list of language names. The messages locale is picked
 * first, since it alone decides whether there is a list; then LANGUAGE's entries and finally that
 * locale pass through one step that normalises, drops duplicates and keeps the limit.
 */
#include "base/locale_languages.h"

#include <algorithm>

namespace talmo {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// "de_DE.UTF-8@euro" -> "de_DE"; empty for C, POSIX and anything that is not
// language[_territory] with a two- or three-letter language.
std::string language_of(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  const size_t separator = locale.find_first_of("_-");
  const std::string_view language = locale.substr(0, separator);
  const std::string_view territory =
      separator == std::string_view::npos ? std::string_view() : locale.substr(separator + 1);
  if (language.size() < 2 || language.size() > 3 ||
      !std::all_of(language.begin(), language.end(), is_alpha))
    return {};
  const bool letters =
      territory.size() == 2 && std::all_of(territory.begin(), territory.end(), is_alpha);
  const bool digits =
      territory.size() == 3 && std::all_of(territory.begin(), territory.end(), is_digit);
  // A separator demands a well-formed territory, so "de_" is dropped whole instead of being cut to
  // "de". "es_419" passes by its three digits, and "pt-br" comes out as "pt_BR".
  if (separator != std::string_view::npos && !letters && !digits) return {};
  std::string out;
  for (char c : language) out += lower(c);
  if (!territory.empty()) {
    out += '_';
    for (char c : territory) out += upper(c);
  }
  return out;
}

// Kept apart from language_of(), whose empty result also covers malformed names: a locale such as
// "english" adds nothing itself but still lets LANGUAGE's entries through.
bool means_no_language(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  return locale.empty() || locale == "C" || locale == "POSIX";
}

}  // namespace

std::vector<std::string> user_languages(const LocaleSettings& settings) {
  std::string_view locale = settings.lc_all;
  if (locale.empty()) locale = settings.lc_messages;
  if (locale.empty()) locale = settings.lang;
  if (means_no_language(locale)) return {};
  std::vector<std::string> languages;
  auto add = [&](std::string_view entry, size_t limit) {
    std::string language = language_of(entry);
    if (!language.empty() && languages.size() < limit &&
        std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(std::move(language));
  };
  for (std::string_view list = settings.language; !list.empty();) {
    const size_t colon = list.find(':');
    // With a limit of 8, the list may fill seven places. Empty entries, as in "de::en", yield no
    // language and drop out.
    add(list.substr(0, colon), kMaxUserLanguages - 1);  // the locale keeps its place
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  add(locale, kMaxUserLanguages);
  return languages;
}

}  // namespace talmo
