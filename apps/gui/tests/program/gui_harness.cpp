/*
 * Drives the program's windows under Wine for a test by trading single text lines with an
 * automation client process. The constructor starts that client; after that most methods build a
 * request, pass it through command(), which waits for the reply and throws std::runtime_error on
 * failure, and decode the payload that comes back. Scenarios and saved states go through the
 * separate z512emu tool instead. launch() records what it sent and how long the client's error
 * stream was, and wait_main() uses both to repeat a launch that Wine itself failed to start.
 */
#include "gui_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "line_escape.h"
#include "z512/testing/process.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

// Margin on top of a command's own timeout for the client's reply to arrive.
constexpr int kReplyMargin = 5000;

// A list reply: texts separated by tabs, each escaped.
std::vector<std::string> split_fields(const std::string& payload) {
  // An empty payload means an empty list, while "a\t\tb" gives three fields with an empty one in
  // the middle. Splitting comes before unescaping, so a tab that unescaping produces stays inside
  // its field.
  std::vector<std::string> fields;
  if (payload.empty()) return fields;
  std::size_t start = 0;
  for (;;) {
    const auto end = payload.find('\t', start);
    fields.push_back(unescape_text(payload.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// Runs of white space count as one separator, so no word is empty. Callers index the result with
// at(), which throws std::out_of_range when a reply has too few words.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A Windows command-line argument, quoted when it needs to be (the C runtime's rules, for the plain cases).
std::string quote_argument(const std::string& arg) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    // An inner quote gets a backslash: a "b" becomes "a \"b\"".
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

GuiHarness::GuiHarness(fs::path work, Language language, int lifetime_seconds)
    : work_(std::move(work)), language_(language), lifetime_seconds_(lifetime_seconds) {
  // The three checks come before the client starts, so a missing setting is reported by name
  // instead of as a Wine failure. start_client() also needs wine_build_ to find the client.
  wine_build_ = wine_build();
  if (wine_build_.empty()) throw std::runtime_error("Z512_WINE_BUILD does not name the Windows build folder");
  if (env_or("DISPLAY", "").empty()) throw std::runtime_error("DISPLAY is not set (tools/xvfb-session start)");
  if (wine_prefix().empty()) throw std::runtime_error("WINEPREFIX is not set (tools/wine-session)");
  start_client();
}

GuiHarness::~GuiHarness() {
  if (!client_) return;
  std::string reply;
  std::string error;
  // Calls exchange() directly because command() throws, and an exception leaving a destructor
  // would end the test program. The reply and error are ignored; a client that does not answer
  // costs the wait of 10 seconds here before finish().
  client_->exchange("quit", kReplyMargin + 5000, &reply, &error);
  client_->finish(10000);
}

void GuiHarness::start_client() {
  // Wine takes the language of a process from the locale its first Wine process started with: the client, whose
  // environment the program inherits.
  std::vector<std::pair<std::string, std::string>> env =
      wine_locale_env(language_ == Language::russian ? "ru_RU.UTF-8" : "en_US.UTF-8");
  env.emplace_back("WINEDEBUG", kWineDebug);
  std::vector<std::string> unset = unset_wine_locale();
  // Values of these two in the test's own environment must not reach the client, since the program
  // it launches would inherit them.
  unset.insert(unset.end(), {"Z512_EMULATOR", "Z512_EMULATOR_OUT"});
  const std::string client = (wine_build_ / "apps/gui/tests/automation/z512uia.exe").string();
  if (!fs::exists(client)) throw std::runtime_error("no automation client at " + client);
  for (int start = 1;; ++start) {
    // timeout ends the client after lifetime_seconds_, with a kill 5 seconds later if it is still
    // there, so a hung client cannot stay behind for good.
    client_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"/usr/bin/timeout", "-k", "5", std::to_string(lifetime_seconds_), kWine, client}, env,
        unset);
    if (!client_->started()) throw std::runtime_error("cannot start the automation client");
    try {
      // The first exchange also waits for Wine to start the client.
      command("running", 60000);
      return;
    } catch (const std::runtime_error&) {
      // Only a failure recognised as Wine's own gets a second start; any other one, or a second
      // failure, goes to the caller.
      if (start > 1 || !wine_start_failed_with(client_->exit_code(1000), client_->errors())) throw;
      std::printf("note: Wine could not start the automation client (%s); started once more\n", kWineStartFailure);
      std::fflush(stdout);
    }
  }
}

// Dresses the exit code and error text up as a finished run, so that the check for ordinary Wine
// runs can judge the client and the program as well. The line ends are converted and Wine's
// messages taken out before that check.
bool GuiHarness::wine_start_failed_with(int exit_code, const std::string& errors) {
  ProcessResult ended;
  ended.started = true;
  ended.exit_code = exit_code;
  ended.err = unix_line_ends(errors);
  take_wine_messages(&ended);
  return wine_start_failed(ended);
}

// timeout_ms is the time the client itself is given; the wait here is kReplyMargin longer, so
// "focus 5000" may take 10 seconds and the client can still report its own timeout. The payload is
// returned as sent, still escaped, and callers with free text unescape it.
std::string GuiHarness::command(const std::string& line, int timeout_ms) {
  std::string reply;
  std::string error;
  if (!client_->exchange(line, timeout_ms + kReplyMargin, &reply, &error)) {
    throw std::runtime_error("automation client, \"" + line + "\": " + error + " " + client_->errors());
  }
  if (reply == "ok") return {};
  // "ok 1" returns "1". The blank is part of the test, so a reply that merely begins with those
  // two letters counts as an error.
  if (reply.rfind("ok ", 0) == 0) return reply.substr(3);
  throw std::runtime_error("automation client, \"" + line + "\": " + unescape_text(reply));
}

void GuiHarness::load_scenario(const std::string& scenario) {
  std::vector<std::string> args = {"clear"};
  if (!scenario.empty()) {
    const fs::path path = work_ / "scenario.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // z512emu reads it.
    std::ofstream(path, std::ios::trunc) << scenario;
    args = {"load", wine_path(path)};
  }
  const ProcessResult result = run_z512emu(wine_build_, args);
  if (result.exit_code != 0) throw std::runtime_error("z512emu " + args[0] + " failed: " + describe_run(result));
}

fs::path GuiHarness::save_state() {
  // The counter gives each call a folder of its own, state-1, then state-2, so earlier states
  // remain for comparison.
  const fs::path state = work_ / ("state-" + std::to_string(++saves_));
  fs::create_directories(state);
  const ProcessResult result = run_z512emu(wine_build_, {"save", wine_path(state)});
  if (result.exit_code != 0) throw std::runtime_error("z512emu save failed: " + describe_run(result));
  return state;
}

fs::path GuiHarness::program() const {
  return wine_build_ / "apps/gui/z512fwgui.exe";
}

void GuiHarness::launch(const std::vector<std::string>& args, const fs::path& program_path) {
  // Two encodings are stacked: quoting forms the Windows command line, and escape_text() then
  // makes that whole line fit for the one-line request.
  std::string line = quote_argument(wine_path(program_path.empty() ? program() : program_path));
  for (const auto& arg : args) line += " " + quote_argument(arg);
  // Set before the launch, so that a relative name such as "missing.bin" is looked up in the
  // test's work folder.
  command("cwd " + escape_text(wine_path(work_)));
  launched_ = "launch " + escape_text(line);
  // Marks where this launch's messages begin, so that older Wine errors in the same stream are not
  // blamed on it.
  launch_errors_ = client_->errors().size();
  command(launched_);
}

std::string GuiHarness::wait_main() {
  try {
    return unescape_text(command("main 15000", 15000));
  } catch (const std::runtime_error&) {
    // The program inherits the client's error stream: Wine's words about it are there.
    if (launched_.empty() || running()) throw;
    const int code = std::stoi(command("wait_exit 1000", 1000));
    if (!wine_start_failed_with(code, client_->errors().substr(launch_errors_))) throw;
  }
  std::printf("note: Wine could not start the program (%s); started once more\n", kWineStartFailure);
  std::fflush(stdout);
  // The mark moves forward before the repeat. A failure of this second try is not caught.
  launch_errors_ = client_->errors().size();
  command(launched_);
  return unescape_text(command("main 15000", 15000));
}

std::string GuiHarness::title() {
  // Id 0 addresses the main window itself rather than one of its controls; style() uses it too.
  return text(0);
}

std::string GuiHarness::text(int id) {
  return unescape_text(command("text " + std::to_string(id)));
}

bool GuiHarness::enabled(int id) {
  return command("enabled " + std::to_string(id)) == "1";
}

bool GuiHarness::visible(int id) {
  return command("visible " + std::to_string(id)) == "1";
}

int GuiHarness::checked(int id) {
  return std::stoi(command("checked " + std::to_string(id)));
}

int GuiHarness::focus() {
  return std::stoi(split_words(command("focus 5000", 5000)).at(0));
}

void GuiHarness::click(int id) {
  command("click " + std::to_string(id));
}

void GuiHarness::key(const std::string& key_name, int id) {
  command("key " + key_name + " " + std::to_string(id));
}

void GuiHarness::key_to_focus(const std::string& key_name) {
  command("key " + key_name + " focus");
}

void GuiHarness::sync() {
  command("sync 10000", 10000);
}

Rect GuiHarness::rect(int id) {
  const auto words = split_words(command("rect " + std::to_string(id)));
  return Rect{std::stoi(words.at(0)), std::stoi(words.at(1)), std::stoi(words.at(2)), std::stoi(words.at(3))};
}

std::pair<uint32_t, uint32_t> GuiHarness::style() {
  const auto words = split_words(command("style 0"));
  return {static_cast<uint32_t>(std::stoul(words.at(0), nullptr, 16)),
          static_cast<uint32_t>(std::stoul(words.at(1), nullptr, 16))};
}

std::vector<ChildWindow> GuiHarness::children() {
  std::vector<ChildWindow> result;
  for (const auto& field : split_fields(command("children"))) {
    const auto words = split_words(field);
    // A field holds four words: a decimal id, a word kept as text and two hexadecimal numbers. A
    // blank inside the second word would shift the numbers.
    result.push_back(ChildWindow{std::stoi(words.at(0)), words.at(1),
                                 static_cast<uint32_t>(std::stoul(words.at(2), nullptr, 16)),
                                 static_cast<uint32_t>(std::stoul(words.at(3), nullptr, 16))});
  }
  return result;
}

std::pair<std::string, std::string> GuiHarness::colours(int id) {
  const auto words = split_words(command("colour " + std::to_string(id)));
  return {words.at(0), words.at(1)};
}

std::string GuiHarness::wait_text_colour(int id, const std::string& expected) {
  // The window paints after its text changes; give it a few seconds to show the new colour.
  std::string seen;
  // At most 100 looks 50 ms apart, about 5 seconds plus the time of the requests. The last colour
  // seen is returned even without a match, so the caller's comparison can show it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    seen = colours(id).first;
    if (seen == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

std::string GuiHarness::wait_text(int id, const std::function<bool(const std::string&)>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Read once before the deadline is looked at, so even a timeout of 0 gives a current text. On
  // timeout the last text is returned without an exception; the caller has to check it.
  std::string seen = text(id);
  while (!done(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen = text(id);
  }
  return seen;
}

MessageBoxSeen GuiHarness::wait_box(int timeout_ms) {
  MessageBoxSeen box;
  // Only this request waits for a box to appear; the later ones read from it, so it must still be
  // open. This method does not close it: that is left to press().
  box.owner = command("box " + std::to_string(timeout_ms), timeout_ms);
  box.caption = unescape_text(command("box_caption"));
  box.text = unescape_text(command("box_text"));
  box.icon = command("box_icon 5000", 5000);
  for (const auto& field : split_fields(command("box_buttons"))) {
    // A field such as "1 OK" gives id 1 and label "OK", and the label may hold further blanks.
    // Without a blank the whole field is the id and the label is empty.
    const auto blank = field.find(' ');
    box.buttons.emplace_back(std::stoi(field.substr(0, blank)),
                             blank == std::string::npos ? "" : field.substr(blank + 1));
  }
  return box;
}

void GuiHarness::press(int button_id) {
  command("box_press " + std::to_string(button_id) + " 10000", 10000);
}

int GuiHarness::box_count() {
  return std::stoi(command("boxes"));
}

std::string GuiHarness::wait_file_dialog(int timeout_ms) {
  return unescape_text(command("file_dialog " + std::to_string(timeout_ms), timeout_ms));
}

std::string GuiHarness::file_name() {
  return unescape_text(command("file_name"));
}

void GuiHarness::type_file_name(const std::string& text) {
  command("file_type " + escape_text(text));
}

void GuiHarness::accept_file_dialog() {
  command("file_ok");
}

void GuiHarness::cancel_file_dialog() {
  command("file_cancel 10000", 10000);
}

void GuiHarness::wait_file_dialog_gone() {
  command("file_gone 10000", 10000);
}

void GuiHarness::choose_file(const fs::path& path) {
  // The name has to be in place before the dialog is accepted, and waiting for it to go keeps the
  // test's next request from meeting a dialog that is still closing.
  type_file_name(wine_path(path));
  accept_file_dialog();
  wait_file_dialog_gone();
}

std::string GuiHarness::wait_dialog(int timeout_ms) {
  return unescape_text(command("dialog " + std::to_string(timeout_ms), timeout_ms));
}

std::string GuiHarness::dialog_text(int id) {
  return unescape_text(command("dialog_text " + std::to_string(id)));
}

std::vector<std::string> GuiHarness::dialog_items(int id) {
  return split_fields(command("dialog_items " + std::to_string(id)));
}

int GuiHarness::dialog_selected(int id) {
  return std::stoi(command("dialog_selected " + std::to_string(id)));
}

void GuiHarness::dialog_select(int id, int index) {
  command("dialog_select " + std::to_string(id) + " " + std::to_string(index));
}

std::pair<int, int> GuiHarness::dialog_extent(int id) {
  const auto words = split_words(command("dialog_extent " + std::to_string(id)));
  return {std::stoi(words.at(0)), std::stoi(words.at(1))};
}

void GuiHarness::dialog_press(int button_id) {
  command("dialog_press " + std::to_string(button_id) + " 10000", 10000);
}

void GuiHarness::hold_file(const fs::path& path) {
  command("hold " + escape_text(wine_path(path)));
}

void GuiHarness::release_file() {
  command("release");
}

void GuiHarness::close() {
  command("close");
}

bool GuiHarness::query_end_session() {
  return command("query_end 10000", 10000) == "1";
}

void GuiHarness::end_session(bool ending) {
  command(std::string("end_session 10000 ") + (ending ? "1" : "0"), 10000);
}

int GuiHarness::wait_exit(int timeout_ms) {
  return std::stoi(command("wait_exit " + std::to_string(timeout_ms), timeout_ms));
}

GuiHarness::WatchedExit GuiHarness::watch_exit(int timeout_ms) {
  std::vector<std::string> fields = split_fields(command("watch_exit " + std::to_string(timeout_ms), timeout_ms));
  WatchedExit watched;
  // An empty reply leaves the result at its defaults. Otherwise the exit code comes first and the
  // windows follow: "0\tA\tB" means code 0 with windows A and B.
  if (fields.empty()) return watched;
  watched.exit_code = std::stoi(fields[0]);
  watched.windows.assign(fields.begin() + 1, fields.end());
  return watched;
}

bool GuiHarness::running() {
  return command("running") == "1";
}

std::vector<std::string> GuiHarness::windows() {
  return split_fields(command("windows"));
}

GuiHarness::Resources GuiHarness::resources(int pid) {
  Resources figures;
  // A pid of 0 or less asks about the client's current target instead of a given process.
  for (const auto& word : split_words(command("resources " + (pid > 0 ? std::to_string(pid) : "target")))) {
    const auto equals = word.find('=');
    // Words that are not name=value are skipped and unknown names ignored, so a figure missing
    // from the reply keeps its default. "handles=120" sets handles to 120.
    if (equals == std::string::npos) continue;
    const std::string name = word.substr(0, equals);
    const long long value = std::stoll(word.substr(equals + 1));
    if (name == "private") figures.private_bytes = value;
    if (name == "working") figures.working_set = value;
    if (name == "handles") figures.handles = value;
    if (name == "gdi") figures.gdi = value;
    if (name == "user") figures.user = value;
    if (name == "windows") figures.windows = value;
  }
  return figures;
}

std::vector<int> GuiHarness::pids(const std::string& file_name) {
  std::vector<int> result;
  // An empty reply gives an empty vector, so a caller can test for no such process without
  // catching anything.
  for (const auto& field : split_fields(command("pids " + file_name))) result.push_back(std::stoi(field));
  return result;
}
