// z512uia: a UI automation client for testing windowed programs from outside, under Wine or on Windows.
// The test runner writes one command per line on standard input and reads one reply line per command on
// standard output (UTF-8; see protocol.h). Every wait takes its timeout in milliseconds as an argument.
// At the end of input, or on "quit", a launched program that still runs is ended.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "session.h"

namespace {

const struct {
  const char* name;
  Handler handler;
} kCommands[] = {
    {"env", cmd_env},                  // env NAME=VALUE: set for later launches; env alone: forget them
    {"cwd", cmd_cwd},                  // cwd FOLDER: the working folder of later launches
    {"launch", cmd_launch},            // launch COMMAND LINE -> ok PID
    {"main", cmd_main},                // main TIMEOUT [TITLE]: wait for the main window -> ok TITLE
    {"windows", cmd_windows},          // visible top-level windows -> ok CLASS TITLE<tab>...
    {"close", cmd_close},              // post WM_CLOSE to the main window
    {"gone", cmd_gone},                // gone TIMEOUT: wait until the main window no longer exists
    {"wait_exit", cmd_wait_exit},      // wait_exit TIMEOUT -> ok EXIT_CODE
    {"watch_exit", cmd_watch_exit},    // watch_exit TIMEOUT -> ok EXIT_CODE<tab>CLASS TITLE<tab>... of every window seen
    {"running", cmd_running},          // -> ok 0|1
    {"terminate", cmd_terminate},      // end the launched program
    {"text", cmd_text},                // text ID (0: the main window) -> ok TEXT
    {"enabled", cmd_enabled},          // enabled ID -> ok 0|1
    {"visible", cmd_visible},          // visible ID -> ok 0|1
    {"checked", cmd_checked},          // checked ID -> ok 0|1|2
    {"focus", cmd_focus},              // focus TIMEOUT -> ok ID CLASS (ID -1: outside the main window)
    {"click", cmd_click},              // click ID: post BM_CLICK; err disabled|hidden
    {"key", cmd_key},                  // key NAME ID|focus: post key down and up (escape, return, tab, ...)
    {"sync", cmd_sync},                // sync TIMEOUT: wait until everything posted so far is handled
    {"rect", cmd_rect},                // rect ID -> ok LEFT TOP RIGHT BOTTOM (pixels, main client coordinates)
    {"style", cmd_style},              // style [ID] -> ok STYLE EXSTYLE (hexadecimal)
    {"children", cmd_children},        // -> ok ID CLASS STYLE EXSTYLE<tab>... in z-order
    {"colour", cmd_colour},            // colour ID -> ok TEXT|none BACKGROUND (RRGGBB read from the screen)
    {"box", cmd_box},                  // box TIMEOUT: wait for a message box -> ok main|file|none|other (its owner)
    {"boxes", cmd_boxes},              // -> ok N: message boxes open now
    {"box_caption", cmd_box_caption},  // -> ok TEXT
    {"box_text", cmd_box_text},        // -> ok TEXT
    {"box_icon", cmd_box_icon},        // box_icon TIMEOUT -> ok error|warning|information|question|none|unknown
    {"box_buttons", cmd_box_buttons},  // -> ok ID TEXT<tab>...
    {"box_press", cmd_box_press},      // box_press ID TIMEOUT: post BM_CLICK to that button, wait for the box to go
    {"box_gone", cmd_box_gone},        // box_gone TIMEOUT: wait until the box has closed
    {"file_dialog", cmd_file_dialog},  // file_dialog TIMEOUT: wait for a file dialog of the main window -> ok TITLE
    {"file_name", cmd_file_name},      // -> ok TEXT of its file name field
    {"file_type", cmd_file_type},      // file_type TEXT: put TEXT into the file name field
    {"file_ok", cmd_file_ok},          // post BM_CLICK to its Open or Save button
    {"file_cancel", cmd_file_cancel},  // file_cancel TIMEOUT: press its Cancel button, wait for it to go
    {"file_gone", cmd_file_gone},      // file_gone TIMEOUT: wait until the file dialog has closed
    {"dialog", cmd_dialog},                    // dialog TIMEOUT: wait for another dialog of the main window -> ok TITLE
    {"dialog_text", cmd_dialog_text},          // dialog_text ID (0: its title) -> ok TEXT
    {"dialog_items", cmd_dialog_items},        // dialog_items ID: a list's entries -> ok TEXT<tab>...
    {"dialog_selected", cmd_dialog_selected},  // dialog_selected ID -> ok INDEX (-1: none)
    {"dialog_select", cmd_dialog_select},      // dialog_select ID INDEX: select that entry of the list
    {"dialog_extent", cmd_dialog_extent},      // dialog_extent ID -> ok EXTENT WIDTH: the list's widest entry, width
    {"dialog_press", cmd_dialog_press},        // dialog_press ID TIMEOUT: post BM_CLICK, wait for the dialog to go
    {"dialog_gone", cmd_dialog_gone},          // dialog_gone TIMEOUT: wait until the dialog has closed
    {"hold", cmd_hold},                // hold PATH: keep that file open for writing, others may only read it
    {"release", cmd_release},          // close the held file
    {"resources", cmd_resources},      // resources [PID|target] -> ok private= working= ... windows= (-1: none)
    {"pids", cmd_pids},                // pids FILE NAME -> ok PID<tab>... of the processes running that file
    {"stored_text", cmd_stored_text},  // stored_text ID -> ok TEXT, read while the program may not answer
    {"query_end", cmd_query_end},      // query_end TIMEOUT: send WM_QUERYENDSESSION -> ok 1|0 (may end or not)
    {"end_session", cmd_end_session},  // end_session TIMEOUT 0|1: send WM_ENDSESSION, ending or not
};

bool read_line(std::string* line) {
  line->clear();
  int c;
  while ((c = std::getchar()) != EOF) {
    if (c == '\n') return true;
    *line += static_cast<char>(c);
  }
  return !line->empty();
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string dispatch(Session& session, const Command& command) {
  for (const auto& entry : kCommands) {
    if (command.name == entry.name) return entry.handler(session, command);
  }
  return reply_err("unknown command " + command.name);
}

}  // namespace

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  Session session;
  std::string line;
  while (read_line(&line)) {
    const Command command = parse_command(line);
    if (command.name.empty()) {
      write_line(reply_err("empty command"));
      continue;
    }
    if (command.name == "quit") {
      write_line(reply_ok());
      break;
    }
    write_line(dispatch(session, command));
  }
  session.target.terminate();
  return 0;
}
