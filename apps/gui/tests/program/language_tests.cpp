// The interface language: Wine's default language from the environment, or forced by /en and /ru (in any case,
// with / or -, the later one winning, other options ignored). Every text of the chosen language, and the dialog's
// template: the buttons' and the FastRun check box's places and sizes in dialog units.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"

namespace {

// The dialog's size is 300 by 120 dialog units, so its client area gives the units' size in pixels.
int dialog_units_x(int pixels, const Rect& client) {
  return static_cast<int>(std::lround(pixels * 300.0 / (client.right - client.left)));
}
int dialog_units_y(int pixels, const Rect& client) {
  return static_cast<int>(std::lround(pixels * 120.0 / (client.bottom - client.top)));
}

struct LanguageCase {
  const char* label;
  Language wine_language;
  std::vector<std::string> args;
  bool russian;
};
void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.label;
}

class Languages : public GuiProgram, public testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, ShowEveryTextAndTheTemplateOfTheChosenLanguage) {
  const Texts& t = GetParam().russian ? kRussian : kEnglish;
  start("", GetParam().wine_language);
  EXPECT_EQ(open(GetParam().args), t.title);
  EXPECT_EQ(gui_->text(kConnect), t.connect);
  EXPECT_EQ(gui_->text(kBackup), t.backup);
  EXPECT_EQ(gui_->text(kUpdate), t.update);
  EXPECT_EQ(gui_->text(kCancel), t.cancel);
  EXPECT_EQ(gui_->text(kFastRun), t.fastrun);
  EXPECT_EQ(gui_->text(kStatus), t.prompt);

  // Geometry in dialog units: the Russian buttons are wider and start further left; the rest is shared.
  const Rect client = gui_->rect(0);
  for (int id : {kConnect, kBackup, kUpdate, kCancel}) {
    const Rect r = gui_->rect(id);
    EXPECT_EQ(dialog_units_x(r.left, client), t.button_left) << id;
    EXPECT_EQ(dialog_units_x(r.right - r.left, client), t.button_width) << id;
    EXPECT_EQ(dialog_units_y(r.bottom - r.top, client), 16) << id;
  }
  const Rect info = gui_->rect(kInfoBox);
  EXPECT_EQ(dialog_units_x(info.left, client), 5);
  EXPECT_EQ(dialog_units_x(info.right - info.left, client), 200);

  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.caption, t.error);
  EXPECT_EQ(box.text, t.cannot_connect + ": " + t.not_found + ".");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(gui_->text(kStatus), t.cannot_connect);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Options, Languages,
                         testing::Values(LanguageCase{"english_by_default", Language::english, {}, false},
                                         LanguageCase{"russian_by_default", Language::russian, {}, true},
                                         LanguageCase{"ru_forced_over_english", Language::english, {"/ru"}, true},
                                         LanguageCase{"en_forced_over_russian", Language::russian, {"/en"}, false},
                                         LanguageCase{"upper_case_EN", Language::russian, {"/EN"}, false},
                                         LanguageCase{"dash_Ru", Language::english, {"-Ru"}, true},
                                         LanguageCase{"later_ru_wins", Language::english, {"/en", "/ru"}, true},
                                         LanguageCase{"later_en_wins", Language::russian, {"-ru", "-en"}, false},
                                         LanguageCase{"double_dash_help_ignored", Language::english, {"--help"}, false},
                                         LanguageCase{"unknown_option_ignored", Language::russian, {"/x"}, true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// The check box keeps its place in both languages; the Russian one is wider, or its caption would be cut off.
TEST_F(GuiProgram, FastRunCheckBoxIsWideEnoughForItsCaption) {
  for (const auto& [option, width] : {std::pair{"/en", 200}, std::pair{"/ru", 250}}) {
    start();
    open({option});
    const Rect client = gui_->rect(0);
    const Rect box = gui_->rect(kFastRun);
    EXPECT_EQ(dialog_units_x(box.left, client), 5) << option;
    EXPECT_EQ(dialog_units_y(box.top, client), 94) << option;
    EXPECT_EQ(dialog_units_x(box.right - box.left, client), width) << option;
    EXPECT_EQ(dialog_units_y(box.bottom - box.top, client), 12) << option;
    EXPECT_EQ(close_and_wait(), 0);
  }
}

}  // namespace
