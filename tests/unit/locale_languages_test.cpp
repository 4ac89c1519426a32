/*
 * Checks how locale settings become an ordered list of languages. The first test settles which
 * setting decides, the second what becomes of the entries in a language list.
 */
#include "base/locale_languages.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

using Languages = std::vector<std::string>;

TEST(UserLanguages, FollowTheMessagesLocaleInTheUsualPrecedence) {
  // lc_all wins over lc_messages, and that over lang. The language list goes in front of the
  // winner, which is added at the end: "de:en_GB" with de_DE gives de, en_GB, de_DE.
  struct Case {
    LocaleSettings settings;
    Languages expected;
  } cases[] = {
      {{.lang = "en_US.UTF-8"}, {"en_US"}},
      {{.lc_messages = "fr_FR.UTF-8", .lang = "en_US.UTF-8"}, {"fr_FR"}},
      {{.lc_all = "de_AT.UTF-8", .lc_messages = "fr_FR", .lang = "en_US"}, {"de_AT"}},
      {{.language = "pt_BR:pt:en", .lang = "de_DE.UTF-8"}, {"pt_BR", "pt", "en", "de_DE"}},
      {{.language = "de:en_GB", .lang = "de_DE.UTF-8"}, {"de", "en_GB", "de_DE"}},
      {{.language = "sv_FI", .lc_messages = "C", .lang = "de_DE"}, {}},  // C ignores LANGUAGE
      {{.lc_all = "POSIX", .lang = "de_DE"}, {}},
      {{.lang = "C.UTF-8"}, {}},
      {{.language = "de_DE"}, {}},                        // no locale set at all is the C locale
      {{.language = ":::", .lang = "nl_NL"}, {"nl_NL"}},  // an empty list leaves the locale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings.language) + "|" + std::string(c.settings.lc_all) + "|" +
                 std::string(c.settings.lc_messages) + "|" + std::string(c.settings.lang));
    EXPECT_EQ(user_languages(c.settings), c.expected);
  }
}

TEST(UserLanguages, AreLocaleNamesWithoutCodesetOrModifierEachOnce) {
  // The lang setting is the same for each row, so en_US closes each result, once even if listed.
  // "EN-gb" and "en_GB.utf8" both become en_GB, and malformed entries are dropped. In the last row
  // seven listed names remain, which with en_US makes eight.
  struct Case {
    std::string_view language;
    Languages expected;
  } cases[] = {
      {"ca_ES@valencia", {"ca_ES", "en_US"}},
      {"sr_RS.UTF-8@latin:sr_RS", {"sr_RS", "en_US"}},
      {"EN-gb:en_GB.utf8:en_US", {"en_GB", "en_US"}},
      {"es_419:ast", {"es_419", "ast", "en_US"}},
      {"x:english:de_DEU:de_D3:../../etc/passwd:fr_FR", {"fr_FR", "en_US"}},
      {"a:b:c:d:e:aa:bb:cc:dd:ee:ff:gg:hh:ii:jj",
       {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "en_US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(user_languages({.language = c.language, .lang = "en_US.UTF-8"}), c.expected);
  }
}

}  // namespace
}  // namespace talmo
