// Timing of the windowed program under Wine, driven from outside as a user would: launch until the dialog is
// visible, a Connect to one module, and a Backup and an Update of a 256 KiB image set against the console
// program's dump and update of the same image through the same driver, and the console's update of four modules
// at once against one. Prints figures; passes or fails nothing.
//   z512_gui_bench GUI.exe CONSOLE.exe WORK_FOLDER
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "z512/emulator/bus_image.h"
#include "z512/emulator/control_client.h"
#include "sample_image.h"
#include "z512/emulator/scenario.h"

namespace {

constexpr int kRuns = 5;
constexpr DWORD kWaitMs = 30000;
constexpr uint32_t kImageSize = 256 * 1024;

double now_ms() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// latency_ms: how long each module takes over every request. count: how many modules, on both drivers in turn.
bool load_module(const std::string& folder, int latency_ms = 0, int count = 1) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::string("[module]\ndriver = ") + (i % 2 == 0 ? "universal" : "legacy") +
            "\nslot = " + std::to_string(i / 2) + "\nmax_firmware_size = 262144\nflash = bench-flash.bin\n" +
            "latency = " + std::to_string(latency_ms) + "\n";
  }
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  return scenario_parse(text, "bench", folder, &modules, &error) &&
         control_load(bus_image_from_scenario(modules)) == 0;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

// Polls until ready() gives true or the wait ends; the time it became true, or -1.
template <typename Ready>
double wait_until(Ready ready) {
  const double deadline = now_ms() + kWaitMs;
  while (now_ms() < deadline) {
    if (ready()) return now_ms();
    Sleep(1);
  }
  return -1;
}

std::wstring window_text(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
  return text;
}

struct Launched {
  PROCESS_INFORMATION process{};
  HWND dialog = nullptr;
};

struct WindowSearch {
  DWORD process_id;
  HWND owner;  // nullptr: the main dialog (no owner)
  HWND found;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (pid == search->process_id && IsWindowVisible(window) && std::wstring(class_name) == L"#32770" &&
      GetWindow(window, GW_OWNER) == search->owner) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND visible_dialog(DWORD process_id, HWND owner) {
  WindowSearch search{process_id, owner, nullptr};
  EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_dialog(DWORD process_id, HWND owner) {
  HWND found = nullptr;
  wait_until([&] { return (found = visible_dialog(process_id, owner)) != nullptr; });
  return found;
}

bool launch(const std::string& command_line, const std::string& folder, Launched* launched, double* visible_ms) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring line = widen(command_line);
  const double start = now_ms();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, widen(folder).c_str(), &startup,
                      &launched->process)) {
    return false;
  }
  launched->dialog = wait_dialog(launched->process.dwProcessId, nullptr);
  if (visible_ms != nullptr) *visible_ms = now_ms() - start;
  return launched->dialog != nullptr;
}

void close_program(Launched& launched) {
  if (launched.dialog != nullptr) PostMessageW(launched.dialog, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(launched.process.hProcess, kWaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(launched.process.hProcess, 1);
  }
  CloseHandle(launched.process.hThread);
  CloseHandle(launched.process.hProcess);
}

void click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Milliseconds from the click on Connect until the status line says "Ready.", or -1.
double connect(HWND dialog) {
  const double start = now_ms();
  click(dialog, 1000);
  const double ready = wait_until([&] { return window_text(GetDlgItem(dialog, 1006)) == L"Ready."; });
  return ready < 0 ? -1 : ready - start;
}

// Presses the button of a box or dialog whose text is label.
bool press(HWND box, const wchar_t* label) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t class_name[16] = {};
    GetClassNameW(child, class_name, 16);
    if (std::wstring(class_name) == L"Button" && window_text(child) == label) {
      PostMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

// Waits for the success box of a command, closes it, and gives the time it appeared, or -1.
double wait_success(const Launched& launched) {
  HWND box = nullptr;
  const double shown = wait_until([&] {
    box = visible_dialog(launched.process.dwProcessId, launched.dialog);
    return box != nullptr && window_text(box) == L"Success";
  });
  if (shown >= 0) press(box, L"OK");
  return shown;
}

double gui_backup(const std::string& gui, const std::string& folder) {
  const std::string target = folder + "\\bench-backup.bin";
  DeleteFileA(target.c_str());
  Launched launched;
  if (!launch("\"" + gui + "\" /en", folder, &launched, nullptr) || connect(launched.dialog) < 0) {
    close_program(launched);
    return -1;
  }
  click(launched.dialog, 1001);
  HWND save = wait_dialog(launched.process.dwProcessId, launched.dialog);
  double elapsed = -1;
  if (save != nullptr) {
    HWND name = GetDlgItem(save, 1148);  // the file name combo box
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(target).c_str()));
    if (press(save, L"&Save") || press(save, L"Save")) {
      // From the first progress on the status line: the file dialog's own closing is not the transfer's.
      HWND status = GetDlgItem(launched.dialog, 1006);
      const double start = wait_until([&] { return window_text(status).rfind(L"Reading flash", 0) == 0; });
      const double done = wait_success(launched);
      if (start >= 0 && done >= 0) elapsed = done - start;
    }
  }
  close_program(launched);
  return elapsed;
}

double gui_update(const std::string& gui, const std::string& folder, const std::string& image) {
  Launched launched;
  if (!launch("\"" + gui + "\" /en \"" + image + "\"", folder, &launched, nullptr) || connect(launched.dialog) < 0) {
    close_program(launched);
    return -1;
  }
  click(launched.dialog, 1002);
  HWND confirm = wait_dialog(launched.process.dwProcessId, launched.dialog);
  double elapsed = -1;
  const double start = now_ms();
  if (confirm != nullptr && press(confirm, L"OK")) {
    const double done = wait_success(launched);
    if (done >= 0) elapsed = done - start;
  }
  close_program(launched);
  return elapsed;
}

// Milliseconds of a whole console run, or -1 when it does not end with exit code 0.
double console_run(const std::string& console, const std::string& arguments, const std::string& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = startup.hStdError = null_out;
  std::wstring line = widen("\"" + console + "\" " + arguments);
  PROCESS_INFORMATION process{};
  const double start = now_ms();
  double elapsed = -1;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, widen(folder).c_str(), &startup,
                     &process)) {
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, kWaitMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code) &&
        code == 0) {
      elapsed = now_ms() - start;
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(null_out);
  return elapsed;
}

template <typename Measure>
double median_of(Measure measure) {
  std::vector<double> values;
  for (int i = 0; i < kRuns; ++i) {
    const double value = measure();
    if (value < 0) return -1;
    values.push_back(value);
  }
  return median(values);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: z512_gui_bench GUI.exe CONSOLE.exe WORK_FOLDER\n");
    return 2;
  }
  const std::string gui = argv[1], console = argv[2], folder = argv[3];
  const std::string image = folder + "\\bench-image.bin";
  if (!write_file(folder + "\\bench-flash.bin", make_sample_image(kImageSize, "0105", "20090616", 1)) ||
      !write_file(image, make_sample_image(kImageSize, "0106", "20091201", 2)) || !load_module(folder)) {
    std::fprintf(stderr, "z512_gui_bench: cannot prepare the module\n");
    return 1;
  }

  std::vector<double> visible, connects;
  for (int i = 0; i < kRuns; ++i) {
    Launched launched;
    double visible_ms = -1;
    if (launch("\"" + gui + "\" /en", folder, &launched, &visible_ms)) {
      visible.push_back(visible_ms);
      const double connect_ms = connect(launched.dialog);
      if (connect_ms >= 0) connects.push_back(connect_ms);
    }
    close_program(launched);
  }
  std::printf("z512fwgui.exe launch until the dialog is visible: %.0f ms (median of %zu)\n", median(visible),
              visible.size());
  std::printf("Connect to one module: %.0f ms (median of %zu)\n", median(connects), connects.size());

  const double backup = median_of([&] { return gui_backup(gui, folder); });
  const double update = median_of([&] { return gui_update(gui, folder, image); });
  // A console run's transfer: the run of r or w less a query-only run of i (start, discovery, session, queries).
  const double query = median_of([&] { return console_run(console, "i", folder); });
  const double dump = median_of([&] { return console_run(console, "r", folder); });
  const double program = median_of([&] { return console_run(console, "w bench-image.bin 0", folder); });
  std::printf("256 KiB Backup in the window: %.0f ms; console dump r less query i: %.0f ms; ratio %.2f\n", backup,
              dump - query, backup / (dump - query));
  std::printf("256 KiB Update in the window: %.0f ms; console update w less query i: %.0f ms; ratio %.2f\n", update,
              program - query, update / (program - query));

  // What the read-back of w --verify adds, with a module that takes 2 ms over every request.
  if (!load_module(folder, 2)) {
    std::fprintf(stderr, "z512_gui_bench: cannot load the slow module\n");
    return 1;
  }
  const double plain = median_of([&] { return console_run(console, "w bench-image.bin 0", folder); });
  const double verified = median_of([&] { return console_run(console, "w bench-image.bin 0 --verify", folder); });
  std::printf("256 KiB console update at 2 ms per request: w %.0f ms; w --verify %.0f ms; ratio %.2f\n", plain,
              verified, verified / plain);

  // Four modules updated at once, each in a thread of its own, against the one module's w above.
  if (!load_module(folder, 2, 4)) {
    std::fprintf(stderr, "z512_gui_bench: cannot load the four slow modules\n");
    return 1;
  }
  const double all = median_of([&] { return console_run(console, "w bench-image.bin 0 --all", folder); });
  std::printf("256 KiB console update at 2 ms per request: w --all on four modules %.0f ms; w on one %.0f ms; "
              "ratio %.2f\n",
              all, plain, all / plain);
  return 0;
}
