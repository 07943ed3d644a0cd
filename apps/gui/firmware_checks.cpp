#include "firmware_checks.h"

#include <cstdlib>

#include "ui_ops.h"
#include "ui_texts.h"
#include "window_text.h"

std::wstring ui_version_and_date(const FirmwareInfo& info) {
  std::wstring text = ui_version_text(info.version);
  wchar_t* date = ui_format_date(info.date);
  if (date != nullptr) text += std::wstring(L" (") + date + L")";
  std::free(date);
  return text;
}

bool ui_module_newer(const FirmwareInfo& module, const FirmwareInfo& image) {
  return module.size != 0 && module.version > image.version;
}

std::wstring ui_module_holds_line(const FirmwareInfo& module, const FirmwareInfo& image) {
  // The version on a line of its own, indented as the descriptor's: a message box sized to its longest line cuts
  // the end of one as long as the whole sentence under Wine.
  if (ui_module_newer(module, image)) {
    return std::wstring(ui_text(T_MODULE_HOLDS_NEWER)) + L":\r\n  " + ui_version_and_date(module) + L".";
  }
  if (module.size != 0 && module.version == image.version && module.date == image.date) {
    return ui_text(T_MODULE_HOLDS_THIS_VERSION);
  }
  return std::wstring();
}

std::wstring ui_not_updated_text(const FirmwareInfo& module) {
  return std::wstring(ui_text(T_FIRMWARE_NOT_UPDATED)) + L". " + ui_text(T_MODULE_HOLDS_NEWER) + L": " +
         ui_version_and_date(module) + L".";
}

std::wstring ui_sha256_line(const std::string& hex) {
  // The digest's name is the same in every language.
  return L"SHA-256: " + ui_wide(hex);
}
