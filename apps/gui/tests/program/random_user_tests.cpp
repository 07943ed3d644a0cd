// A random user: a bounded run of random actions on the program (commands, Cancel, Escape in the dialog and in
// the info box, Enter, FastRun, file dialogs and boxes answered either way, closing the window) while the emulated
// module gets random faults and latency. After every step the run checks what must always hold:
//   - the program is still running (unless it was closed) and answers within the bound the request timeout allows;
//   - while a transfer runs Connect, Backup and Update are disabled and Cancel is enabled; once a command has ended
//     Connect is enabled, Cancel disabled, Update enabled exactly when a module is connected, Backup only then;
//   - in the request log at most one handle is open, a transfer's session is closed by its command before the
//     device is closed, nothing but the session's close follows an abort, and every handle is closed at the end;
//   - the module's flash changes only during an Update the user confirmed, and every backup file is one that a
//     Backup reported complete, with the firmware it held then;
//   - closing the window ends the program with exit code 0. Closed during a transfer, it shows no box that the close
//     caused (the abort, a connect): at most the transfer's own outcome box, when the transfer ended before the
//     abort took effect, and after that box the module gets only the disconnect.
//
// Each step takes four random words; the same words replay the same steps. A failing run prints its seed and the
// shortest list of steps found that still fails in two replays out of three, ready to replay, with the sessions of
// the first run that it kept.
//   Z512_RANDOM_USER_SECONDS  length of the run (default 60)
//   Z512_RANDOM_USER_SEED     seed of the words (default 512)
//   Z512_RANDOM_USER_REPLAY   the words of a run to replay, comma-separated (the seed and length are then unused)
//   Z512_RANDOM_USER_SHRINK_SECONDS  time for shortening a failing run (default 120)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gui_fixture.h"
#include "transfer_fixture.h"
#include "z512/device/device.h"

namespace {

constexpr int kWordsPerStep = 4;

// Something that must always hold did not.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
int env_int(const char* name, int fallback) {
  const std::string text = env_text(name);
  return text.empty() ? fallback : std::atoi(text.c_str());
}

// The request name of a log line ("universal 5 NAME ...").
std::string request_of(const std::string& line) {
  std::istringstream in(line);
  std::string driver, slot, name;
  in >> driver >> slot >> name;
  return name;
}
bool is_block(const std::string& name) {
  return name == "read_flash" || name == "write_flash";
}

// The request log's rules about handles and sessions, whatever the user did.
void check_log(const std::string& log, bool ended) {
  const auto lines = log_lines(log);
  int open = 0;
  bool in_transfer = false;  // a session that has carried flash blocks and is not closed yet
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = request_of(lines[i]);
    if (name == "handle_open" && lines[i].find(" ok") != std::string::npos) {
      if (++open > 1) throw Broken("log line " + std::to_string(i + 1) + ": a second handle opened: " + lines[i]);
    } else if (name == "handle_close") {
      --open;
      if (in_transfer) throw Broken("log line " + std::to_string(i + 1) + ": the device closed during a transfer");
    } else if (name == "session_open") {
      in_transfer = false;
    } else if (is_block(name)) {
      in_transfer = true;
    } else if (name == "session_close" && in_transfer) {
      in_transfer = false;
      // The command closes its transfer's session; the device is closed only after that, by a disconnect that
      // closes the session once more. A handle close right behind means the device went while the command ran.
      if (i + 1 < lines.size() && request_of(lines[i + 1]) == "handle_close") {
        throw Broken("log line " + std::to_string(i + 2) + ": the device closed under a running transfer");
      }
    }
  }
  if (ended && open != 0) throw Broken(std::to_string(open) + " handle(s) left open at the end");
}

// What happens in a session of the program, for the checks.
struct Model {
  int hangs = 0;       // hang faults of the scenario: each may cost one request timeout
  int latency_ms = 0;  // of every request
  std::vector<uint8_t> flash;
  bool may_program = false;             // an Update was confirmed since the flash was last looked at
  std::string save_target;              // the backup file last accepted in the save dialog
  bool abort_asked = false;             // Cancel, Escape or close while a transfer ran
  bool file_dialog_for_backup = false;  // which command's file dialog is open
};

class RandomUser {
 public:
  RandomUser(fs::path work, std::vector<uint32_t> words, bool endless, uint32_t seed, double seconds)
      : work_(std::move(work)), words_(std::move(words)), endless_(endless), rng_(seed), seconds_(seconds) {}

  // Runs the steps; returns the reason it broke, or empty. used() then holds the words of the steps taken.
  std::string run() {
    fs::remove_all(work_);
    fs::create_directories(work_ / "backups");
    write_file(work_ / "small.bin", make_sample_image(20000, "0105", "20090616"));
    write_file(work_ / "big.bin", make_sample_image(65536, "0105", "20090616"));
    write_file(work_ / "new.bin", make_sample_image(24576, "0106", "20091201"));
    write_file(work_ / "junk.bin", std::vector<uint8_t>(100, 0x5A));
    const auto started = std::chrono::steady_clock::now();
    try {
      for (std::size_t step = 0;; ++step) {
        if (endless_) {
          if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > seconds_) break;
          while (words_.size() < (step + 1) * kWordsPerStep) words_.push_back(static_cast<uint32_t>(rng_()));
        } else if (words_.size() < (step + 1) * kWordsPerStep) {
          break;
        }
        used_ = step + 1;
        const uint32_t* w = &words_[step * kWordsPerStep];
        this->step(w[0], w[1], w[2], w[3]);
      }
      finish();
    } catch (const std::exception& e) {
      gui_.reset();
      return std::string(e.what());
    }
    return {};
  }

  std::vector<uint32_t> used() const {
    return std::vector<uint32_t>(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(used_ * kWordsPerStep));
  }
  const std::vector<std::string>& trace() const { return trace_; }
  int sessions() const { return sessions_; }
  // The steps (0-based) that started a session.
  const std::vector<std::size_t>& session_starts() const { return session_starts_; }

 private:
  void note(const std::string& what) { trace_.push_back(std::to_string(used_) + ": " + what); }

  // ---- one step
  void step(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (!gui_) return start_session(a, b, c, d);
    if (gui_->box_count() > 0) return answer_box(b);
    if (file_dialog_open()) return answer_file_dialog(b, c);
    act(a, b);
    if (gui_) check();  // closing ends the session
  }

  void start_session(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    model_ = Model{};
    // Latency makes transfers last long enough for the user to act while they run.
    const int latencies[] = {0, 10, 20, 30};
    model_.latency_ms = latencies[a % 4];
    const char* image = (a / 4) % 2 ? "big.bin" : "small.bin";
    std::string scenario = "[module]\ndriver = universal\nslot = 5\nflash = " + std::string(image) +
                           "\nlatency = " + std::to_string(model_.latency_ms) + "\n";
    const char* kinds[] = {"fail", "refuse", "short", "hang", "unplug"};
    const char* requests[] = {"type_query", "session_open", "session_token", "get_info",     "read_info",
                              "read_flash", "write_flash",  "write_info",    "session_close"};
    std::mt19937 faults(c);
    const int count = static_cast<int>(b % 4);
    for (int i = 0; i < count; ++i) {
      const uint32_t kind = faults() % 5;
      if (kinds[kind] == std::string("unplug") && faults() % 2) continue;  // rarer: it ends the session's use
      scenario += "fault = " + std::string(kinds[kind]) + " " + requests[faults() % 9] + " " +
                  std::to_string(1 + faults() % 40) + "\n";
      if (kind == 3) ++model_.hangs;
    }
    (void)d;
    note("start: " + std::string(image) + ", latency " + std::to_string(model_.latency_ms) + " ms, " +
         std::to_string(count) + " fault line(s) drawn");
    std::string flat = scenario;
    std::replace(flat.begin(), flat.end(), '\n', ';');
    trace_.back() += " [" + flat + "]";
    gui_ = std::make_unique<GuiHarness>(work_, Language::english, 200);
    gui_->load_scenario(scenario);
    ++sessions_;
    session_starts_.push_back(used_ - 1);
    model_.flash = read_binary_file(gui_->save_state() / "universal-5.flash");
    gui_->launch({});
    gui_->wait_main();
  }

  bool file_dialog_open() {
    try {
      gui_->command("file_dialog 0", 0);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  void answer_box(uint32_t b) {
    const MessageBoxSeen box = gui_->wait_box(2000);
    if (box.buttons.empty()) throw Broken("a box without buttons: " + box.text);
    const auto& button = box.buttons[b % box.buttons.size()];
    note("box \"" + box.caption + "\" (" + box.text.substr(0, 40) + "): press " + button.second);
    press(box, button.first);
  }

  // Takes note of what the box reports, checks it, and presses the button.
  void press(const MessageBoxSeen& box, int button) {
    take_note_of(box, button);
    gui_->press(button);
    check();
  }

  void take_note_of(const MessageBoxSeen& box, int button) {
    if (box.caption == "Cancelled") {
      if (!model_.abort_asked) throw Broken("an abort report without an abort request");
      check_abort_log(requests());
      model_.abort_asked = false;
    }
    if (box.caption == "Commence flash update?" && button == 1) model_.may_program = true;
    if (box.text == "Firmware backup complete.") {
      if (model_.save_target.empty()) throw Broken("a backup reported complete without a file chosen");
      const auto saved = read_binary_file(work_ / "backups" / model_.save_target);
      if (saved.empty() || saved.size() > model_.flash.size() ||
          !std::equal(saved.begin(), saved.end(), model_.flash.begin())) {
        throw Broken("backup " + model_.save_target + " does not hold the module's firmware");
      }
      backups_[model_.save_target] = saved;
      model_.save_target.clear();
    }
  }

  void answer_file_dialog(uint32_t b, uint32_t c) {
    if (b % 3 == 0) {
      note("file dialog: cancel");
      gui_->cancel_file_dialog();
    } else if (model_.file_dialog_for_backup) {
      const std::string name = "b" + std::to_string(c % 3) + ".bin";
      note("save dialog: " + name);
      model_.save_target = name;
      gui_->type_file_name(wine_path(work_ / "backups" / name));
      gui_->accept_file_dialog();
    } else {
      const char* names[] = {"new.bin", "small.bin", "big.bin", "junk.bin"};
      note(std::string("open dialog: ") + names[c % 4]);
      gui_->type_file_name(wine_path(work_ / names[c % 4]));
      gui_->accept_file_dialog();
    }
    // The dialog goes, or a question about replacing the file comes up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (file_dialog_open() && gui_->box_count() == 0) {
      if (std::chrono::steady_clock::now() > deadline) throw Broken("the file dialog stays after OK");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    check();
  }

  bool transfer_running() { return percent_of(gui_->text(kStatus)) >= 0; }
  // The percentage of a transfer's progress on the status line, or -1 when it shows none.
  static int percent_of(const std::string& status) {
    for (const char* label : {"Reading flash", "Programming flash"}) {
      const std::string head = std::string(label) + ": ";
      if (status.rfind(head, 0) != 0 || status.size() < head.size() + 2 || status.back() != '%') continue;
      const std::string digits = status.substr(head.size(), status.size() - head.size() - 1);
      if (digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos) return std::stoi(digits);
    }
    return -1;
  }

  void act(uint32_t a, uint32_t b) {
    const bool running = transfer_running();
    switch (a % 10) {
      case 0:
        if (!gui_->enabled(kConnect)) break;
        note("Connect");
        gui_->click(kConnect);
        return;
      case 1:
        if (!gui_->enabled(kBackup)) break;
        note("Backup");
        model_.file_dialog_for_backup = true;
        gui_->click(kBackup);
        return;
      case 2:
        if (!gui_->enabled(kUpdate)) break;
        note("Update");
        model_.file_dialog_for_backup = false;
        gui_->click(kUpdate);
        return;
      case 3:
      case 4:
      case 5: {
        // While busy an abort request takes effect at the transfer's next block (or is dropped when it ends).
        const bool busy = !gui_->enabled(kConnect);
        if (a % 10 == 3) {
          if (!gui_->enabled(kCancel)) break;
          note("Cancel");
          gui_->click(kCancel);
        } else {
          note(a % 10 == 4 ? "Escape in the dialog" : "Escape in the info box");
          gui_->key("escape", a % 10 == 4 ? 0 : kInfoBox);
        }
        if (busy) model_.abort_asked = true;
        return;
      }
      case 6:
        // Posted to the main window's controls, so that it cannot answer a box that comes up meanwhile.
        note(b % 2 ? "Enter in the dialog" : "Enter on Connect");
        gui_->key("return", b % 2 ? 0 : kConnect);
        return;
      case 7:
        if (!gui_->enabled(kFastRun)) break;
        note("FastRun");
        gui_->click(kFastRun);
        return;
      case 8:
        // Closing while idle, or at any point of a transfer, its very end included.
        if (!running && (!gui_->enabled(kConnect) || b % 3 != 0)) break;
        return close_window(running);
      default:
        break;
    }
    const int ms = static_cast<int>(b % (running ? 60 : 400));
    note("wait " + std::to_string(ms) + " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // ---- the checks

  // The longest the window may be unresponsive: Connect does not pump messages while it waits on the module,
  // each request at most the request timeout; a hang fault costs one whole timeout.
  int answer_bound_ms() const {
    return static_cast<int>(kRequestTimeoutMs) * (model_.hangs + 2) + 16 * model_.latency_ms + 2000;
  }

  void wait_answering() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_bound_ms());
    for (;;) {
      if (!gui_->running()) throw Broken("the program ended without being closed");
      try {
        gui_->command("sync 1000", 1000);
        return;
      } catch (const std::runtime_error& e) {
        if (std::chrono::steady_clock::now() > deadline) {
          throw Broken("the window did not answer for " + std::to_string(answer_bound_ms()) + " ms: " + e.what());
        }
      }
    }
  }

  std::string requests() { return read_text_file(gui_->save_state() / "requests.log"); }

  void check() {
    wait_answering();
    const std::string status = gui_->text(kStatus);
    if (percent_of(status) >= 0) {
      // A transfer runs (its end always shows a box, so it cannot end under these reads).
      if (gui_->enabled(kConnect) || gui_->enabled(kBackup) || gui_->enabled(kUpdate)) {
        throw Broken("a command button is enabled during the transfer (status \"" + status + "\")");
      }
      if (!gui_->enabled(kCancel)) throw Broken("Cancel is disabled during the transfer");
      return;
    }
    if (gui_->box_count() > 0 || file_dialog_open() || !gui_->enabled(kConnect)) return;
    // No command runs: the enable states follow the connection, and the module and files are as they must be.
    const fs::path state = gui_->save_state();
    const std::string log = read_text_file(state / "requests.log");
    check_log(log, false);
    const bool connected = open_handles(log) == 1;
    if (gui_->enabled(kCancel)) throw Broken("Cancel is enabled with no command running");
    if (gui_->enabled(kUpdate) != connected) {
      throw Broken(std::string("Update is ") + (connected ? "disabled with" : "enabled without") + " a module");
    }
    if (gui_->enabled(kBackup) && !connected) throw Broken("Backup is enabled without a module");
    const auto flash = read_binary_file(state / "universal-5.flash");
    if (flash != model_.flash && !model_.may_program) throw Broken("the flash changed without a confirmed Update");
    model_.flash = flash;
    model_.may_program = false;
    model_.abort_asked = false;
    check_backups();
  }

  void check_backups() {
    for (const auto& entry : fs::directory_iterator(work_ / "backups")) {
      const std::string name = entry.path().filename().string();
      const auto found = backups_.find(name);
      if (found == backups_.end()) throw Broken("backup file " + name + " exists with no Backup complete");
      if (read_binary_file(entry.path()) != found->second) throw Broken("backup file " + name + " changed");
    }
  }

  // After the outcome box of a transfer the window was closed during: the log as it was at the box, then at most
  // the disconnect (the session's close and the handle's), nothing else (no connect).
  static void check_after_outcome_box(const std::string& at_box, const std::string& at_end) {
    if (at_end.compare(0, at_box.size(), at_box) != 0) throw Broken("closing: the log changed under the outcome box");
    const auto after = log_lines(at_end.substr(at_box.size()));
    const bool disconnect = after.size() == 2 && request_of(after[0]) == "session_close" &&
                            request_of(after[1]) == "handle_close";
    if (!after.empty() && !disconnect) {
      throw Broken("closing: after the outcome box, requests other than the disconnect: " + after[0]);
    }
  }

  // At the abort report: the transfer's last block and then only its session's close.
  static void check_abort_log(const std::string& log) {
    const auto lines = log_lines(log);
    const std::size_t n = lines.size();
    if (n < 2 || request_of(lines[n - 1]) != "session_close") {
      throw Broken("after the abort, the log does not end with the session's close: " + (n ? lines[n - 1] : ""));
    }
    const std::string before = request_of(lines[n - 2]);
    if (!is_block(before) && before != "session_token") {
      throw Broken("after the abort, a request other than the session's close: " + lines[n - 2]);
    }
  }

  // A box that reports how a transfer ended by itself: complete, or failed reading, writing or saving. (The boxes of
  // a connect after the transfer, which the close must prevent, are none of these.)
  static bool is_outcome_box(const MessageBoxSeen& box) {
    if (box.caption == "Success") return true;
    if (box.caption != "Error") return false;
    for (const char* headline : {"Error reading FLASH: ", "Error writing FLASH: ", "Error writing file: "}) {
      if (box.text.rfind(headline, 0) == 0) return true;
    }
    return false;
  }

  // Closing: during a transfer it asks for an abort; the program ends with exit code 0. The only box allowed on
  // the way is the outcome of a transfer that ended before the abort took effect (answered here like any other
  // box); after it the module gets nothing but the disconnect's session and handle close.
  void close_window(bool during_transfer) {
    note(during_transfer ? "close the window during the transfer" : "close the window");
    gui_->close();
    std::string log_at_box;
    bool box_answered = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_bound_ms() + 5000);
    for (;;) {
      try {
        const int code = std::stoi(gui_->command("wait_exit 50", 50));
        if (code != 0) throw Broken("exit code " + std::to_string(code) + " after closing");
        break;
      } catch (const Broken&) {
        throw;
      } catch (const std::runtime_error&) {
      }
      if (gui_->box_count() > 0) {
        const MessageBoxSeen box = gui_->wait_box(1000);
        // An abort report is the transfer's own outcome when Cancel or Escape asked for the abort before.
        const bool outcome = is_outcome_box(box) || (box.caption == "Cancelled" && model_.abort_asked);
        if (!during_transfer || box_answered || !outcome || box.buttons.empty()) {
          throw Broken("a box after closing: " + box.text);
        }
        note("box after closing \"" + box.caption + "\" (" + box.text.substr(0, 40) + "): press " +
             box.buttons[0].second);
        log_at_box = requests();
        take_note_of(box, box.buttons[0].first);
        gui_->press(box.buttons[0].first);
        box_answered = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_bound_ms() + 5000);
      }
      if (std::chrono::steady_clock::now() > deadline) throw Broken("the program did not end after closing");
    }
    const fs::path state = gui_->save_state();
    const std::string log = read_text_file(state / "requests.log");
    check_log(log, true);
    if (box_answered) {
      check_after_outcome_box(log_at_box, log);
    } else if (during_transfer) {
      // The transfer's session closed by the command, then the disconnect's close of session and handle.
      const auto lines = log_lines(log);
      const std::size_t n = lines.size();
      if (n < 4 || request_of(lines[n - 1]) != "handle_close" || request_of(lines[n - 2]) != "session_close" ||
          request_of(lines[n - 3]) != "session_close" ||
          (!is_block(request_of(lines[n - 4])) && request_of(lines[n - 4]) != "session_token")) {
        throw Broken(
            "closing during the transfer: the log does not end with its last block, two session "
            "closes and the handle's close");
      }
    }
    const auto flash = read_binary_file(state / "universal-5.flash");
    if (flash != model_.flash && !model_.may_program) throw Broken("the flash changed without a confirmed Update");
    check_backups();
    gui_.reset();
  }

  // The end of the run: answer what is open (declining), then close.
  void finish() {
    for (int i = 0; gui_ && i < 200; ++i) {
      if (gui_->box_count() > 0) {
        const MessageBoxSeen box = gui_->wait_box(2000);
        if (box.buttons.empty()) throw Broken("a box without buttons: " + box.text);
        note("end: box \"" + box.caption + "\": press the last button");
        press(box, box.buttons.back().first);
      } else if (file_dialog_open()) {
        note("end: cancel the file dialog");
        gui_->cancel_file_dialog();
        wait_answering();
      } else if (gui_->enabled(kConnect) || transfer_running()) {
        close_window(transfer_running());
      } else {
        // A command between its steps (connecting, writing the file): let it reach a box, a dialog, its transfer
        // or its end, as a user waits for it.
        wait_answering();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (gui_) throw Broken("the program could not be closed at the end");
  }

  fs::path work_;
  std::vector<uint32_t> words_;
  bool endless_;
  std::mt19937 rng_;
  double seconds_;
  std::size_t used_ = 0;
  std::unique_ptr<GuiHarness> gui_;
  Model model_;
  std::map<std::string, std::vector<uint8_t>> backups_;  // backup file: what it must hold, over all sessions
  std::vector<std::string> trace_;
  int sessions_ = 0;
  std::vector<std::size_t> session_starts_;
};

std::string join_words(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t w : words) text += (text.empty() ? "" : ",") + std::to_string(w);
  return text;
}
std::vector<uint32_t> parse_words(const std::string& text) {
  std::vector<uint32_t> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, ',');) {
    if (!word.empty()) words.push_back(static_cast<uint32_t>(std::stoul(word)));
  }
  return words;
}

// Two failures are of the same kind when their messages differ only in numbers (log lines, counts).
bool same_kind(const std::string& a, const std::string& b) {
  auto words = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }), text.end());
    return text.substr(0, text.find(':', text.find(':') + 1));
  };
  return words(a) == words(b);
}

// A candidate run replayed up to three times; kept when two replays fail with a failure of the first run's kind.
struct Replayed {
  bool kept = false;
  int failures = 0;
  int runs = 0;
  std::vector<uint32_t> words;  // the candidate up to the last step that a failing replay took
  std::string reason;
  std::vector<std::string> trace;
  std::vector<std::size_t> session_starts;
};

Replayed replay_candidate(const fs::path& work, const std::vector<uint32_t>& candidate, uint32_t seed,
                          const std::string& broken, std::chrono::steady_clock::time_point until) {
  Replayed result;
  std::size_t longest = 0;
  while (result.failures < 2 && result.runs - result.failures < 2) {
    if (result.runs > 0 && std::chrono::steady_clock::now() > until) break;
    RandomUser again(work, candidate, false, seed, 0);
    const std::string still = again.run();
    ++result.runs;
    if (still.empty() || !same_kind(still, broken)) continue;
    ++result.failures;
    if (again.used().size() >= longest) {
      longest = again.used().size();
      result.reason = still;
      result.trace = again.trace();
      result.session_starts = again.session_starts();
    }
  }
  result.kept = result.failures >= 2;
  result.words.assign(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(longest));
  return result;
}

// The sessions of a shortened run as the sessions of the first run that its steps come from, each with the number
// of its steps kept: "3 (5 steps), 30 (12 steps)".
std::string kept_sessions(const std::vector<std::size_t>& first_starts, const std::vector<std::size_t>& origin,
                          const std::vector<std::size_t>& starts) {
  std::string text;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t begin = starts[k];
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : origin.size();
    if (begin >= origin.size()) break;
    const auto first_session = std::upper_bound(first_starts.begin(), first_starts.end(), origin[begin]);
    text += (text.empty() ? "" : ", ") + std::to_string(first_session - first_starts.begin()) + " (" +
            std::to_string(end - begin) + " steps)";
  }
  return text.empty() ? "none" : text;
}

class RandomUserTest : public GuiProgram {};

TEST_F(RandomUserTest, EveryStepKeepsWhatMustAlwaysHold) {
  const uint32_t seed = static_cast<uint32_t>(env_int("Z512_RANDOM_USER_SEED", 512));
  const double seconds = env_int("Z512_RANDOM_USER_SECONDS", 60);
  const std::string replay = env_text("Z512_RANDOM_USER_REPLAY");
  RandomUser user(work_ / "run", parse_words(replay), replay.empty(), seed, seconds);
  const auto started = std::chrono::steady_clock::now();
  const std::string broken = user.run();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("  random user, seed %u: %zu steps in %d session(s), %.1f s\n", seed, user.used().size() / kWordsPerStep,
              user.sessions(), took);
  // What the run got to, so that a change that makes it miss the transfers shows.
  auto seen = [&](const char* what) {
    return std::count_if(user.trace().begin(), user.trace().end(),
                         [&](const std::string& line) { return line.find(what) != std::string::npos; });
  };
  std::printf(
      "  backups complete %ld, updates complete %ld, aborts %ld, failure boxes %ld, closed during a transfer %ld\n",
      static_cast<long>(seen("backup complete")), static_cast<long>(seen("update complete")),
      static_cast<long>(seen("\"Cancelled\"")), static_cast<long>(seen("\"Error\"")),
      static_cast<long>(seen("during the transfer")));
  if (!env_text("Z512_RANDOM_USER_TRACE").empty()) {
    for (const auto& line : user.trace()) std::printf("    %s\n", line.c_str());
  }
  if (broken.empty()) return;

  // Shorten the failing run: drop chunks of steps, halving the chunk, as long as the run still fails. The timing
  // of the program and the emulator takes part in a failure, so a shorter run counts only when it fails in two
  // replays out of three; origin holds the step of the first run that each step kept comes from.
  std::vector<uint32_t> shortest = user.used();
  std::vector<std::size_t> origin(shortest.size() / kWordsPerStep);
  for (std::size_t i = 0; i < origin.size(); ++i) origin[i] = i;
  Replayed kept{true, 1, 1, shortest, broken, user.trace(), user.session_starts()};
  const auto shrink_until =
      std::chrono::steady_clock::now() + std::chrono::seconds(env_int("Z512_RANDOM_USER_SHRINK_SECONDS", 120));
  for (std::size_t chunk = shortest.size() / kWordsPerStep / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t at = 0; at + chunk <= shortest.size() / kWordsPerStep;) {
      if (std::chrono::steady_clock::now() > shrink_until) break;
      std::vector<uint32_t> candidate = shortest;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at * kWordsPerStep),
                      candidate.begin() + static_cast<std::ptrdiff_t>((at + chunk) * kWordsPerStep));
      Replayed again = replay_candidate(work_ / "shrink", candidate, seed, broken, shrink_until);
      if (again.kept) {
        origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(at),
                     origin.begin() + static_cast<std::ptrdiff_t>(at + chunk));
        origin.resize(again.words.size() / kWordsPerStep);
        shortest = again.words;
        kept = std::move(again);
      } else {
        ++at;
      }
    }
    if (chunk == 1) break;
  }
  std::string steps;
  for (const auto& line : kept.trace) steps += "    " + line + "\n";
  const std::string replays = kept.runs > 1 ? "failed in " + std::to_string(kept.failures) + " of " +
                                                  std::to_string(kept.runs) + " replays"
                                            : "the first run itself: no shorter run failed in 2 of 3 replays";
  ADD_FAILURE() << "random user, seed " << seed << ": " << broken << "\nshortest failing run found: seed " << seed
                << ", " << shortest.size() / kWordsPerStep << " steps (" << replays << "), sessions kept: "
                << kept_sessions(user.session_starts(), origin, kept.session_starts) << "\n  " << kept.reason << "\n"
                << steps << "replay: Z512_RANDOM_USER_REPLAY=" << join_words(shortest);
}

}  // namespace
