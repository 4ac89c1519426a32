// Spell checking in the user's languages: the engine's state for the view's
// context, and the suggestions a real right click on a misspelled word offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/wait.h"

namespace talmo::e2e {
namespace {

// Only LANG speaks; the other locale variables are set empty, which counts as unset.
HostOptions in_locale(const std::string& lang) {
  HostOptions options;
  options.env = {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", lang}};
  return showing("local.html", options);
}

void start(HostProcess& host) {
  ASSERT_TRUE(host.wait_event("ready"));
  host.eval_until(
      "return document.readyState === 'complete' && location.href === 'app://localhost/local.html'"
      " ? true : null;");
}

// A focused text area at the view's top left holding `text`, typed as the editor would.
void type_into_field(HostProcess& host, const std::string& text) {
  host.eval(R"(
    const field = document.createElement('textarea');
    field.style.cssText = 'position: fixed; left: 0; top: 0; width: 600px; height: 120px;' +
                          'font: 32px sans-serif; margin: 0; padding: 4px; border: 0';
    document.body.append(field);
    field.focus();
    document.execCommand('insertText', false, )" +
            json(text).dump() + R"();
    return true;)");
}

// Right-clicks like a user (XTest through xdotool) at a point of the view and
// returns the context menu's items, which the host keeps from being shown.
json context_menu_at(HostProcess& host, int x, int y) {
  host.call({{"op", "catch-context-menu"}});
  json g = host.call({{"op", "geometry"}});
  const int left = g["x"].get<int>() + x;
  const int top = g["y"].get<int>() + y;
  // Raised first: the click goes to whichever window is under the pointer.
  uint64_t xid = host.call({{"op", "xid"}});
  std::string command = "xdotool windowraise " + std::to_string(xid) + " mousemove --sync " +
                        std::to_string(left) + " " + std::to_string(top) + " click 3";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  json items;
  EXPECT_TRUE(wait_until([&] {
    items = host.call({{"op", "caught-context-menu"}});
    return !items.is_null();
  })) << "no context menu";
  return items;
}

bool offers(const json& items, const std::string& action) {
  return std::find(items.begin(), items.end(), action) != items.end();
}

// A locale the test machine has not generated makes GTK say so; that is the
// machine's, not spell checking's.
std::string without_missing_locale_warning(const std::string& text) {
  static const std::regex warning(
      "\\s*[^\n]*Locale not supported by C library[^\n]*\\s*Using the fallback[^\n]*\\s*");
  return std::regex_replace(text, warning, "");
}

TEST(Spelling, TheLocalesLanguageIsCheckedAndOnlyWithADictionary) {
  struct Case {
    const char* lang;
    bool enabled;
    json loaded;
  } cases[] = {
      {"en_US.UTF-8", true, {"en_US"}},
      {"xx_YY.UTF-8", true, json::array()},  // no dictionary: nothing to check with
      {"C.UTF-8", false, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    HostProcess host(in_locale(c.lang));
    start(host);
    json state = host.call({{"op", "spell-checking"}});
    EXPECT_EQ(state["enabled"], c.enabled);
    EXPECT_EQ(state["languages"], c.loaded);
    host.call({{"op", "quit"}});
    EXPECT_EQ(host.wait_exit().code, 0);
    EXPECT_EQ(without_missing_locale_warning(host.stderr_text()), "");
  }
}

TEST(Spelling, AMisspelledWordOffersSuggestionsInTheContextMenu) {
  TALMO_SKIP_UNLESS_X11("right clicks go through xdotool (XTEST)");
  struct Case {
    const char* lang;
    bool suggestions;
  } cases[] = {{"en_US.UTF-8", true}, {"C.UTF-8", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    HostProcess host(in_locale(c.lang));
    start(host);
    type_into_field(host, "wrold\nhello");
    const json misspelled = context_menu_at(host, 30, 22);
    EXPECT_EQ(offers(misspelled, "spelling-guess"), c.suggestions) << misspelled;
    EXPECT_EQ(offers(misspelled, "ignore-spelling"), c.suggestions) << misspelled;
    const json correct = context_menu_at(host, 30, 60);
    EXPECT_FALSE(offers(correct, "spelling-guess")) << correct;
    EXPECT_FALSE(offers(correct, "no-guesses-found")) << correct;
    host.call({{"op", "quit"}});
    EXPECT_EQ(host.wait_exit().code, 0);
  }
}

}  // namespace
}  // namespace talmo::e2e
