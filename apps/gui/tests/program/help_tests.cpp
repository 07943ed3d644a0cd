// The help box of /?, -h, /HELP and the like, anywhere on the command line, also with /quiet: shown alone, in English whatever the
// language, with no main window, and the program ends with exit code 0 once it is closed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"

namespace {


struct HelpCase {
  const char* label;
  Language wine_language;
  std::vector<std::string> args;
};
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.label;
}

class Help : public GuiProgram, public testing::WithParamInterface<HelpCase> {};

TEST_P(Help, ShowsOnlyTheEnglishHelpBoxAndEndsWithExitCodeZero) {
  start("", GetParam().wine_language);
  gui_->launch(GetParam().args);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Help");
  EXPECT_EQ(box.text, kHelpText);
  EXPECT_EQ(box.icon, "none");
  ASSERT_EQ(box.buttons.size(), 1u);
  EXPECT_EQ(box.buttons[0].first, 1);
  EXPECT_EQ(gui_->windows().size(), 1u) << "a window besides the help box";
  gui_->press(1);
  EXPECT_EQ(gui_->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Help,
    testing::Values(HelpCase{"question_mark", Language::english, {"/?"}}, HelpCase{"dash_h", Language::english, {"-h"}},
                    HelpCase{"upper_case_HELP", Language::english, {"/HELP"}},
                    HelpCase{"dash_help", Language::english, {"-help"}},
                    // Anywhere on the line: after a file name (which is not loaded) and after a language option.
                    HelpCase{"after_a_missing_file", Language::english, {"missing.bin", "/?"}},
                    HelpCase{"after_ru", Language::english, {"/ru", "/?"}},
                    // Asked for with a quiet update, it is still shown: the run does not start.
                    HelpCase{"with_quiet", Language::english, {"/quiet", "firmware.bin", "/?"}},
                    HelpCase{"in_russian_wine", Language::russian, {"-H"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
