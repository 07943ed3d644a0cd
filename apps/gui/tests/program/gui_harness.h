// Runs z512fwgui.exe under Wine as a user meets it, through the UI automation client z512uia.exe, against the
// emulated module's driver, and reads what the user and the module saw: window and control texts, states,
// message boxes, the status line's colour, the exit code, and the module state and request log afterwards.
//
// Environment: Z512_WINE_BUILD names the Windows build folder (z512fwgui.exe, z512uia.exe, z512emu.exe),
// WINEPREFIX the prefix whose running Wine server hosts the emulator driver (tools/wine-session), DISPLAY the
// X display the server's programs show their windows on (tools/xvfb-session). Z512_LOCALES names a folder for
// the private C library locales that give Wine its default language (made there when missing).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "z512/testing/files.h"
#include "z512/testing/line_process.h"
#include "z512/testing/wine.h"

// The language Wine takes from the environment, and so the program's default interface language.
enum class Language { english, russian };

struct MessageBoxSeen {
  std::string owner;  // "main": owned by the main window; "file": by the file dialog; "none": no owner
  std::string caption;
  std::string text;
  std::string icon;                                  // error, warning, information, question, none
  std::vector<std::pair<int, std::string>> buttons;  // id and text
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct ChildWindow {
  int id = 0;
  std::string class_name;
  uint32_t style = 0;
  uint32_t ex_style = 0;
};

class GuiHarness {
 public:
  // work: the folder of the scenario, of the test's files and the program's current folder.
  // The client, and with it the program, ends after lifetime_seconds at the latest.
  GuiHarness(std::filesystem::path work, Language language, int lifetime_seconds = 240);
  ~GuiHarness();  // ends the client, and with it the program if it still runs

  // The emulated bus: replace it with the modules of a scenario (empty text: no module), save its state.
  void load_scenario(const std::string& scenario);
  std::filesystem::path save_state();

  std::filesystem::path program() const;  // the built z512fwgui.exe

  // Starts the program (default: the built one) with these arguments in the work folder.
  void launch(const std::vector<std::string>& args, const std::filesystem::path& program = {});
  std::string wait_main();  // the main window's title
  std::string title();
  std::string text(int id);
  bool enabled(int id);
  bool visible(int id);
  int checked(int id);
  int focus();         // the id of the control with the keyboard focus; 0: the dialog itself; -1: another window
  void click(int id);  // refuses a disabled button, as a user's mouse would
  void key(const std::string& key, int id);  // posted key down and up to a control (0: the dialog)
  void key_to_focus(const std::string& key);
  void sync();                            // returns once the program has handled everything posted to it so far
  Rect rect(int id);                      // pixels in the dialog's client area; id 0: the client area itself
  std::pair<uint32_t, uint32_t> style();  // of the dialog: style and extended style
  std::vector<ChildWindow> children();    // in z-order, which is the tab order
  // The colours the control shows on the screen as RRGGBB: its text ("none" without text) and its background.
  std::pair<std::string, std::string> colours(int id);
  // Waits until the control's text colour is the expected one, and returns the last colour seen.
  std::string wait_text_colour(int id, const std::string& expected);
  // Waits until the control's text satisfies done, and returns the last text seen.
  std::string wait_text(int id, const std::function<bool(const std::string&)>& done, int timeout_ms = 15000);

  MessageBoxSeen wait_box(int timeout_ms = 10000);
  void press(int button_id);  // in the box that wait_box returned; waits until that box has gone
  int box_count();

  // The main window's common file dialog (open or save), driven as a user does with the keyboard. Wine opens each
  // dialog in the folder used last, by any program: type full paths (wine_path).
  std::string wait_file_dialog(int timeout_ms = 10000);  // its title
  std::string file_name();                               // what its file name field holds
  void type_file_name(const std::string& text);          // replaces what the field holds
  void accept_file_dialog();  // presses Open or Save; what follows (gone, a question, a complaint) is the caller's
  void cancel_file_dialog();  // presses Cancel and waits until the dialog has gone
  void wait_file_dialog_gone();
  // Types the file's full path and accepts it; returns once the dialog has gone.
  void choose_file(const std::filesystem::path& path);

  // Another dialog of the main window, such as the module chooser: its title, a control's text, a list's entries and
  // selection, how wide the list's widest entry is against the width it shows, and pressing one of its buttons
  // (waits until the dialog has gone).
  std::string wait_dialog(int timeout_ms = 10000);
  std::string dialog_text(int id);
  std::vector<std::string> dialog_items(int id);
  int dialog_selected(int id);
  void dialog_select(int id, int index);
  std::pair<int, int> dialog_extent(int id);
  void dialog_press(int button_id);

  // Holds a file open for writing as another program would: the program can still read it, but neither write nor
  // replace it, nor open it while asking others not to write.
  void hold_file(const std::filesystem::path& path);
  void release_file();

  void close();  // WM_CLOSE to the main window, as its close box sends it
  // What Windows sends the main window when the user logs off or shuts down: whether the session may end now
  // (WM_QUERYENDSESSION), and that it ends or not (WM_ENDSESSION).
  bool query_end_session();
  void end_session(bool ending);
  int wait_exit(int timeout_ms = 15000);
  // Waits for the exit while watching the program's visible top-level windows: its exit code, and every window seen
  // on the way ("CLASS TITLE"), also one shown only for a moment.
  struct WatchedExit {
    int exit_code = -1;
    std::vector<std::string> windows;
  };
  WatchedExit watch_exit(int timeout_ms = 30000);
  bool running();
  std::vector<std::string> windows();  // the program's visible top-level windows: "CLASS TITLE"

  // What a process holds, read from outside (default: the launched program): memory in bytes, kernel handles, GDI
  // and USER objects, and its windows (USER objects too, counted on their own where USER objects are not
  // reported); -1 for a figure the system does not report.
  struct Resources {
    long long private_bytes = -1, working_set = -1, handles = -1, gdi = -1, user = -1, windows = -1;
  };
  Resources resources(int pid = 0);
  std::vector<int> pids(const std::string& file_name);  // the processes that run this file (e.g. winedevice.exe)

  // One raw command to the client; its "ok" payload, or an exception with the client's reason.
  std::string command(const std::string& line, int timeout_ms = 15000);

 private:
  void start_client();
  // Whether Wine failed to start the program (wine_start_failed) that ended with this exit code and wrote these
  // lines on the client's error stream.
  static bool wine_start_failed_with(int exit_code, const std::string& errors);

  std::filesystem::path work_;
  Language language_;
  std::filesystem::path wine_build_;
  std::unique_ptr<LineProcess> client_;
  std::string launched_;           // the last launch command
  std::size_t launch_errors_ = 0;  // how much of the client's error stream came before it
  int saves_ = 0;
  int lifetime_seconds_ = 240;
};
