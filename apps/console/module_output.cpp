#include "module_output.h"

#include "run_events.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

// Module threads share this file's state only under g_lock: the board of voices and the progress line shown.
struct ModuleOutputAccess {
  static std::string& pending(ModuleVoice& voice, ConsoleStream stream) {
    return voice.pending_[stream == ConsoleStream::out ? 0 : 1];
  }
  static int& percent(ModuleVoice& voice) { return voice.percent_; }
  static int& tenth(ModuleVoice& voice) { return voice.tenth_; }
};

namespace {

using Access = ModuleOutputAccess;

thread_local ModuleVoice* t_voice = nullptr;

std::mutex g_lock;
std::vector<ModuleVoice*> g_board;  // every voice alive, in the order they began
std::size_t g_shown = 0;            // the width of the progress line on the console window; 0: none shown

// The progress line of every module in a transfer: "vexousbu:2  40%   vexousb:1   7%".
std::string board_line() {
  std::string line;
  for (ModuleVoice* voice : g_board) {
    const int percent = Access::percent(*voice);
    if (percent < 0) continue;
    char part[32];
    std::snprintf(part, sizeof part, "%3d%%", percent);
    if (!line.empty()) line += "   ";
    line += voice->name() + " " + part;
  }
  return line;
}

// Takes the progress line off the console window; the cursor stays at the start of its line.
void clear_board() {
  if (g_shown == 0) return;
  const std::string blank = "\r" + std::string(g_shown, ' ') + "\r";
  console_write(ConsoleStream::out, blank.c_str());
  g_shown = 0;
}

void show_board() {
  const std::string line = board_line();
  if (line.empty()) return;
  const std::size_t width = std::max(line.size(), g_shown);
  std::string text = "\r" + line + std::string(width - line.size(), ' ');
  console_write(ConsoleStream::out, text.c_str());
  console_flush(ConsoleStream::out);
  g_shown = width;
}

// Sends every whole line the voice has gathered for the stream.
void send_lines(ModuleVoice& voice, ConsoleStream stream) {
  std::string& pending = Access::pending(voice, stream);
  std::size_t end = pending.find('\n');
  if (end == std::string::npos) return;
  const bool window = console_is_window(ConsoleStream::out);
  const std::lock_guard<std::mutex> hold(g_lock);
  if (window) clear_board();
  std::size_t begin = 0;
  for (; end != std::string::npos; begin = end + 1, end = pending.find('\n', begin)) {
    if (end == begin) continue;  // the line break that ended a progress line today
    const std::string line = voice.name() + ": " + pending.substr(begin, end - begin) + "\n";
    if (stream == ConsoleStream::err) console_flush(ConsoleStream::out);
    console_write(stream, line.c_str());
    console_flush(stream);
    Access::percent(voice) = -1;  // a line after a transfer's progress reports how it ended
  }
  pending.erase(0, begin);
  if (window) show_board();
}

}  // namespace

ModuleVoice::ModuleVoice(std::string name) : name_(std::move(name)) {
  t_voice = this;
  const std::lock_guard<std::mutex> hold(g_lock);
  g_board.push_back(this);
}

ModuleVoice::~ModuleVoice() {
  for (ConsoleStream stream : {ConsoleStream::out, ConsoleStream::err}) {
    std::string& pending = Access::pending(*this, stream);
    if (!pending.empty()) {
      pending += '\n';
      send_lines(*this, stream);
    }
  }
  t_voice = nullptr;
  const bool window = console_is_window(ConsoleStream::out);
  const std::lock_guard<std::mutex> hold(g_lock);
  g_board.erase(std::remove(g_board.begin(), g_board.end(), this), g_board.end());
  if (window) {
    clear_board();
    show_board();
  }
}

const ModuleVoice* con_module_voice() {
  return t_voice;
}

void con_write(ConsoleStream stream, const char* text) {
  if (con_json()) return;  // the run's events say it for programs
  if (t_voice == nullptr) {
    console_write(stream, text);
    return;
  }
  Access::pending(*t_voice, stream) += text;
  send_lines(*t_voice, stream);
}

void con_vprintf(ConsoleStream stream, const char* format, va_list args) {
  if (con_json()) return;
  con_write(stream, console_vformat(format, args).c_str());
}

void con_printf(ConsoleStream stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  con_vprintf(stream, format, args);
  va_end(args);
}

void con_flush(ConsoleStream stream) {
  if (t_voice == nullptr && !con_json()) console_flush(stream);
}

bool con_module_progress(unsigned percent) {
  if (t_voice == nullptr) return false;
  ModuleVoice& voice = *t_voice;
  const int now = static_cast<int>(percent & 0xFF);
  if (console_is_window(ConsoleStream::out)) {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (Access::percent(voice) != now) {
      Access::percent(voice) = now;
      show_board();
    }
    return true;
  }
  if (Access::percent(voice) < 0) {
    Access::percent(voice) = 0;
    Access::tenth(voice) = 0;
  }
  const int tenth = now / 10;
  if (tenth <= Access::tenth(voice)) return true;
  Access::tenth(voice) = tenth;
  char line[32];
  std::snprintf(line, sizeof line, "%d%% completed\n", tenth * 10);
  Access::pending(voice, ConsoleStream::out) += line;
  send_lines(voice, ConsoleStream::out);
  Access::percent(voice) = 0;  // still in the transfer
  return true;
}
