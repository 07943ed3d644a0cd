// The windowed program's texts: the string table of the chosen language, loaded once at start-up, and the
// mappings of library status codes to text ids.
#pragma once
#include <windows.h>

#include <cstdint>

// Text ids by what they say (the English wording).
enum TextId : int {
  T_SUCCESS = 10000,
  T_ERROR = 10001,
  T_CANCELLED = 10002,
  T_COMMENCE_UPDATE = 10003,
  T_PROMPT_CONNECT = 10004,
  T_CONNECTING = 10005,
  T_READING_FILE = 10006,
  T_WRITING_FILE = 10007,
  T_READY = 10008,
  T_FAILED = 10009,
  T_OFF = 10010,
  T_ON = 10011,
  T_NO_FIRMWARE = 10012,
  T_READING_FLASH = 10013,
  T_PROGRAMMING_FLASH = 10014,
  T_BACKUP_COMPLETE = 10015,
  T_UPDATE_COMPLETE = 10016,
  T_NO_ERROR = 10017,
  T_INTERNAL_ERROR = 10025,
  T_INCOMPATIBLE = 10026,
  T_INVALID_FILE_SIZE = 10028,
  T_ABORTED = 10033,
  T_UNDEFINED_CODE = 10034,
  T_DEVICE_NOT_FOUND = 10035,
  T_MULTIPLE_DEVICES = 10036,
  T_CANNOT_OPEN_SESSION = 10037,
  T_CANNOT_QUERY_BOOTROM = 10038,
  T_CANNOT_QUERY_FIRMWARE = 10039,
  T_BOOTROM_QUERY_FAILED = 10040,
  T_CANNOT_CONNECT = 10042,
  T_ERROR_READING_FLASH = 10043,
  T_ERROR_WRITING_FLASH = 10044,
  T_ERROR_READING_FILE = 10045,
  T_ERROR_WRITING_FILE = 10046,
  T_INVALID_EXE_FIRMWARE = 10047,
  T_DISCONNECTED = 10048,
  T_CONNECTED_TO = 10049,
  T_BOOTROM_VERSION = 10050,
  T_FLASH_PAGE = 10051,
  T_FLASH_CAPACITY = 10052,
  T_LOADED_FROM_FILE = 10053,
  T_ON_BOARD = 10054,
  T_READY_TO_UPLOAD = 10055,
  T_VERSION = 10056,
  T_CRC32 = 10057,
  T_FASTRUN = 10058,
  T_BYTES = 10059,
  T_NO_DATE = 10060,
  T_FIRMWARE = 10061,
  T_DEVICE_IN_USE = 10062,
  T_SHUTDOWN_BLOCKED = 10063,  // the reason Windows shows while a transfer holds off a logoff or shutdown
  T_FLASH_MISMATCH = 10064,    // what a verifying read-back found
  T_SLOT = 10070,              // the module chooser's entries
  T_NO_FIRMWARE_SHORT = 10071,
  T_MODULE = 10072,  // with several modules attached, the info box and Update's confirmation name the module
  T_MODULE_TO_UPDATE = 10073,
  T_FLASH_PARTLY_WRITTEN = 10074,   // after an update that stopped once pages were written
  T_VERIFYING_FLASH = 10080,        // the progress label of the read-back after an unattended update
  T_ERROR_VERIFYING_FLASH = 10081,  // that read-back, or the module's descriptor afterwards, was not the firmware
  T_MODULE_HOLDS_NEWER = 10082,     // Update's confirmation, and /nodowngrade's outcome
  T_MODULE_HOLDS_THIS_VERSION = 10083,
  T_FIRMWARE_NOT_UPDATED = 10084,
  // a field of the descriptor read back that differs from the one written: its name and both values
  T_MODULE_STORES = 10085,
};

constexpr LANGID kLanguageEnglish = 1033;
constexpr LANGID kLanguageRussian = 1049;

// Forces the language of the texts and of the main dialog template (0: the platform's own choice). The thread
// locale is set too, so that dates follow. Resources are then found by language explicitly: since Windows Vista
// the thread locale alone no longer chooses the language of string and dialog resources.
void ui_force_language(LANGID language);
LANGID ui_forced_language();

// Fills the text table; an id with no text (or an empty one) gets "???".
void load_ui_texts(HINSTANCE instance);
// The loaded text of id TEXT_FIRST..TEXT_LAST; "???" for any other id or before loading.
const wchar_t* ui_text(int id);

int device_error_text_id(int32_t code);
int file_error_text_id(int32_t code);

// Loads string id in the given language straight from its string-table block into buffer (at most size - 1
// characters, always terminated). Returns the length, 0 when the language has no such string.
int load_string_in_language(HINSTANCE instance, int id, LANGID language, wchar_t* buffer, int size);
// The main dialog's template in the given language, or nullptr.
const DLGTEMPLATE* find_dialog_template(HINSTANCE instance, int id, LANGID language);
