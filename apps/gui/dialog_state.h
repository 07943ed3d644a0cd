// The one record of the windowed program's state; it lives for the whole run.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <cstdint>
#include <string>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "z512/firmware/firmware_info.h"

constexpr COLORREF kStatusNormal = RGB(0, 0, 0);
constexpr COLORREF kStatusError = RGB(192, 0, 0);

// Firmware loaded at start-up from a named file or from the program's own file.
struct PreloadedFirmware {
  bool loaded = false;
  uint8_t* image = nullptr;  // kept until the process ends
  FirmwareInfo info{};
  std::wstring file_name;  // the last path component of the file it came from
  std::wstring full_path;  // the whole path of that file (the program's own for a one-click updater)
  std::string sha256;      // that file's SHA-256 over the bytes loaded (image_digest.h); empty when not taken
};

// How an unattended run ended, as its report line says it: kept by the steps that fail.
struct RunOutcome {
  std::wstring message;         // the sentence the window would have shown; empty: none yet
  bool has_error_code = false;  // a status code of the libraries comes with the failure
  int32_t error_code = 0;
  int verified = -1;  // 1 every page read back matched, 0 reading back failed or was never reached, -1 not asked
  bool skipped = false;  // /nodowngrade left the module alone
};

constexpr int kPathChars = 2048;

// The Backup save dialog's memory: the path it returned last (or the last proposed name) and where in it the
// file name begins.
struct SavePath {
  wchar_t path[kPathChars] = {};
  DWORD file_offset = 0;
  OPENFILENAMEW record{};
};

// The Update open dialog's memory: each open dialog starts with the file chosen last time.
struct OpenPath {
  wchar_t path[kPathChars] = {};
  OPENFILENAMEW record{};
};

// The buttons that the busy state switches, in the order it walks them.
constexpr int kBusySetSize = 3;

struct DialogState {
  HWND dialog = nullptr;
  // Open with no boot loader session between commands; it holds the module's lock.
  DeviceHandle device = kInvalidDeviceHandle;
  BootromInfo bootrom{};
  FirmwareInfo firmware{};  // all zero when the module holds no firmware
  // The descriptor as the module sent it at the last Connect, also when the window shows no firmware because an
  // update stopped after writing pages: what a report says the module holds.
  FirmwareInfo reported_firmware{};
  // /quiet or /passive: nobody at the screen, so no box, no question and no dialog; the run ends with exit_code.
  bool unattended = false;
  int exit_code = 0;  // what the program ends with once the window is destroyed
  bool busy = false;
  bool abort_requested = false;
  bool close_requested = false;  // the window was closed during a command; it closes when the command ends
  HWND chooser = nullptr;        // the module chooser while it is open
  // The module chosen last among several. While connected to it, Update's reconnect opens it alone.
  ModuleId chosen_module{DRIVER_LEGACY, -1};
  bool connected_to_choice = false;
  bool several_modules = false;  // that choice was among several: the window names the module it is connected to
  // The Update that just stopped had written pages: the Connect it runs shows no firmware for the module, whose
  // descriptor still describes what the flash held before.
  bool flash_partly_written = false;
  HWND saved_focus = nullptr;
  bool saved_enabled[kBusySetSize] = {};
  COLORREF status_colour = kStatusNormal;
  HFONT status_font = nullptr;
  HBRUSH background_brush = nullptr;
  WNDPROC info_box_default_proc = nullptr;
  const wchar_t* progress_label = nullptr;
  SavePath save_path;
  OpenPath open_path;
  PreloadedFirmware preloaded;
  RunOutcome outcome;
  // A Connect found a module, found_module, whether or not it answered (or, unattended, could be taken at all).
  bool module_found = false;
  ModuleId found_module{DRIVER_LEGACY, -1};
};

DialogState& ui_state();
