#include "z512/testing/run_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// The last runs are enough to see what went wrong; a long random run makes thousands.
constexpr std::size_t kRunsKept = 20;
constexpr std::size_t kTextKept = 4000;

std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}
std::deque<std::string>& runs() {
  static std::deque<std::string> kept;
  return kept;
}

class RunLogPrinter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    const std::lock_guard<std::mutex> hold(log_lock());
    runs().clear();
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    const std::lock_guard<std::mutex> hold(log_lock());
    if (info.result() == nullptr || !info.result()->Failed() || runs().empty()) return;
    std::printf("The last %zu program run(s) of this test, the latest last:\n", runs().size());
    for (const std::string& run : runs()) std::printf("%s\n", run.c_str());
    std::fflush(stdout);
  }
};

// Installed with the first run noted, before the test's end reaches the listeners.
void install_printer() {
  static const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RunLogPrinter);
    return true;
  }();
  (void)installed;
}

// At load time too, so that the first test's runs are cleared at its start like every other's.
const bool printer_installed = (install_printer(), true);

}  // namespace

std::string run_title(const std::vector<std::string>& argv) {
  const auto name_at = [&argv](std::size_t at) { return argv[at].substr(argv[at].find_last_of("/\\") + 1); };
  // The wrappers before the program say nothing here: timeout(1) with its options and bound, and Wine.
  std::size_t i = 0;
  if (i < argv.size() && name_at(i) == "timeout") {
    for (++i; i < argv.size() && !argv[i].empty() &&
              (argv[i][0] == '-' || std::isdigit(static_cast<unsigned char>(argv[i][0])));
         ++i) {
    }
  }
  if (i < argv.size() && (name_at(i) == "wine64" || name_at(i) == "wine")) ++i;
  if (i >= argv.size()) return "(no program)";
  std::string title = name_at(i);
  for (++i; i < argv.size(); ++i) title += " " + argv[i];
  return title.size() > 300 ? title.substr(0, 300) + "..." : title;
}

void note_run(const std::string& title, const std::string& how_it_ended) {
  install_printer();
  const std::lock_guard<std::mutex> hold(log_lock());
  std::string text = title + ": " + how_it_ended;
  if (text.size() > kTextKept) text = text.substr(0, kTextKept) + "\n... (" + std::to_string(text.size()) + " bytes)";
  runs().push_back(text);
  if (runs().size() > kRunsKept) runs().pop_front();
}
