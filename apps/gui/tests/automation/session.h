// One automation session: the launched program, its main window and the message box being looked at.
// Each command handler takes the command and returns the reply line.
#pragma once
#include <windows.h>

#include <string>

#include "protocol.h"
#include "target.h"

struct Session {
  Target target;
  HWND main = nullptr;                      // set by "main"
  HWND box = nullptr;                       // set by "box"
  HWND file_dialog = nullptr;               // set by "file_dialog"
  HWND dialog = nullptr;                    // set by "dialog"
  HANDLE held_file = INVALID_HANDLE_VALUE;  // set by "hold", closed by "release" or when the session ends
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (held_file != INVALID_HANDLE_VALUE) CloseHandle(held_file);
  }
};

using Handler = std::string (*)(Session&, const Command&);

// Parses a decimal number (an optional sign for the values that allow one); false on anything else.
bool parse_number(const std::string& word, long long* value);
// The text after the first n words of the command's rest of line, unescaped; empty when there is none.
std::string text_after_words(const Command& command, std::size_t n);
// Parses the timeout argument in milliseconds: 0 to 10 minutes.
bool parse_timeout(const std::string& word, DWORD* timeout_ms);
// Waits up to the timeout in the command's first word for a window that the main window owns and is_wanted accepts;
// the window in *found and its title as the reply, or an error reply that names what was awaited.
std::string await_owned_window(Session& session, const Command& command, bool (*is_wanted)(HWND),
                               const std::string& what, HWND* found);

// Process commands (commands_process.cpp).
std::string cmd_env(Session&, const Command&);
std::string cmd_cwd(Session&, const Command&);
std::string cmd_launch(Session&, const Command&);
std::string cmd_main(Session&, const Command&);
std::string cmd_windows(Session&, const Command&);
std::string cmd_close(Session&, const Command&);
std::string cmd_gone(Session&, const Command&);
std::string cmd_wait_exit(Session&, const Command&);
std::string cmd_watch_exit(Session&, const Command&);
std::string cmd_running(Session&, const Command&);
std::string cmd_terminate(Session&, const Command&);

// Control commands on the main window (commands_controls.cpp).
std::string cmd_text(Session&, const Command&);
std::string cmd_enabled(Session&, const Command&);
std::string cmd_visible(Session&, const Command&);
std::string cmd_checked(Session&, const Command&);
std::string cmd_focus(Session&, const Command&);
std::string cmd_click(Session&, const Command&);
std::string cmd_key(Session&, const Command&);
std::string cmd_sync(Session&, const Command&);
std::string cmd_rect(Session&, const Command&);
std::string cmd_style(Session&, const Command&);
std::string cmd_children(Session&, const Command&);
std::string cmd_colour(Session&, const Command&);

// Message boxes (commands_boxes.cpp).
std::string cmd_box(Session&, const Command&);
std::string cmd_boxes(Session&, const Command&);
std::string cmd_box_caption(Session&, const Command&);
std::string cmd_box_text(Session&, const Command&);
std::string cmd_box_icon(Session&, const Command&);
std::string cmd_box_buttons(Session&, const Command&);
std::string cmd_box_press(Session&, const Command&);
std::string cmd_box_gone(Session&, const Command&);

// Common file dialogs owned by the main window (commands_dialogs.cpp).
std::string cmd_file_dialog(Session&, const Command&);
std::string cmd_file_name(Session&, const Command&);
std::string cmd_file_type(Session&, const Command&);
std::string cmd_file_ok(Session&, const Command&);
std::string cmd_file_cancel(Session&, const Command&);
std::string cmd_file_gone(Session&, const Command&);

// Another dialog of the main window, such as the module chooser (commands_chooser.cpp).
std::string cmd_dialog(Session&, const Command&);
std::string cmd_dialog_text(Session&, const Command&);
std::string cmd_dialog_items(Session&, const Command&);
std::string cmd_dialog_selected(Session&, const Command&);
std::string cmd_dialog_select(Session&, const Command&);
std::string cmd_dialog_extent(Session&, const Command&);
std::string cmd_dialog_press(Session&, const Command&);
std::string cmd_dialog_gone(Session&, const Command&);

// A file held open as another program would hold it (commands_files.cpp).
std::string cmd_hold(Session&, const Command&);
std::string cmd_release(Session&, const Command&);

// A control's text read without a message to its program (commands_stored_text.cpp).
std::string cmd_stored_text(Session&, const Command&);

// The end of the user's session (commands_session.cpp).
std::string cmd_query_end(Session&, const Command&);
std::string cmd_end_session(Session&, const Command&);

// What a process holds, and processes by file name (commands_resources.cpp).
std::string cmd_resources(Session&, const Command&);
std::string cmd_pids(Session&, const Command&);
