/*
 * Turns the text of a scenario into a list of module configurations, or into one error with file,
 * line and reason. scenario_load reads the file and hands its text to scenario_parse, which runs a
 * Parser over it line by line. Each key = value line fills the current Draft through parse_key,
 * and finish checks that draft, loads its flash file and appends it to the list. The helpers
 * return a Reason without a position; the Parser adds the line through fail. Parsing stops at the
 * first error, and the caller's list is then left empty.
 */
#include "z512/emulator/scenario.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "names.h"
#include "z512/firmware/crc32.h"
#include "z512/firmware/image.h"

namespace {

// A scenario is a short text; anything longer is not one.
constexpr uint64_t kMaxScenarioText = 16u << 20;

// Thrown nowhere: every step returns the reason of its failure, empty when all is well.
using Reason = std::string;

std::string trim(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(space);
  // Text of nothing but white space has no first character to keep, so the subtraction below must
  // not be reached.
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

std::vector<std::string> words_of(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Decimal, or hexadecimal after 0x; at most max.
Reason parse_number(const std::string& text, uint64_t max, uint64_t* value) {
  if (text.empty()) return "a number is missing";
  size_t i = 0;
  unsigned base = 10;
  // A bare "0x" is too short for this branch, so it is read as decimal and refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return "'" + text + "' is not a number";
    }
    v = v * base + digit;
    // Testing after every digit keeps v at or below max before the next multiplication. With the
    // largest max used here, 0xFFFFFFFF, v * 16 + 15 stays below 2^36, so the 64-bit value cannot
    // wrap.
    if (v > max) return "'" + text + "' is above " + std::to_string(max);
  }
  *value = v;
  return Reason();
}

// max has to fit in T, because the cast would drop higher bits without notice. On failure *field
// keeps its old value, which is how a default survives.
template <typename T>
Reason parse_field(const std::string& text, uint64_t max, T* field) {
  uint64_t v = 0;
  Reason r = parse_number(text, max, &v);
  if (r.empty()) *field = static_cast<T>(v);
  return r;
}

bool printable_ascii(const std::string& s) {
  // The bytes are taken as unsigned char so that those from 0x80 up compare as large, not
  // negative, and are refused by the upper bound.
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// kDefault means that no descriptor line was read; finish then acts as for auto if a flash file is
// named, and as for none otherwise.
enum class DescriptorSource { kDefault, kAuto, kNone, kGiven };

// A module while its lines are read.
struct Draft {
  ScenarioModule module{};
  // Errors that concern the module as a whole, such as a missing key, are reported at its [module]
  // line.
  unsigned header_line = 0;
  std::vector<std::string> keys_seen;
  std::string flash_path;
  // The flash file is opened only in finish, so the line that named it is kept for the error
  // message.
  unsigned flash_line = 0;
  DescriptorSource descriptor = DescriptorSource::kDefault;
};

void set_defaults(EmuModuleConfig* c) {
  // Clearing first pads the name with zeros and leaves driver and slot at 0. Those two are no real
  // defaults: finish insists that both are given.
  std::memset(c, 0, sizeof *c);
  c->type = 31;
  std::memcpy(c->name, "Z512", 4);
  c->bootrom_version = 0x0100;
  c->page_size = 1024;
  c->max_firmware_size = 262144;
  std::memcpy(c->tag, "INIT", 4);
  c->token = 0x5A17C0DE;
}

Reason parse_readback(const std::string& value, EmuModuleConfig* c) {
  // The value is split at white space first, so a pair must have no spaces around its '='. For
  // example "version=0x0105 size=2500" sets two numbers and two bits in readback_fields, while
  // "version = 5" is refused at the word "version".
  const std::vector<std::string> pairs = words_of(value);
  if (pairs.empty()) return "readback needs field=value pairs";
  for (const std::string& pair : pairs) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) return "'" + pair + "' is not field=value";
    const std::string field = pair.substr(0, eq);
    uint32_t number = 0;
    Reason r = parse_field(pair.substr(eq + 1), 0xFFFFFFFFu, &number);
    if (!r.empty()) return r;
    if (field == "version") {
      c->readback.version = number;
      c->readback_fields |= EMU_READBACK_VERSION;
    } else if (field == "date") {
      c->readback.date = number;
      c->readback_fields |= EMU_READBACK_DATE;
    } else if (field == "size") {
      c->readback.size = number;
      c->readback_fields |= EMU_READBACK_SIZE;
    } else if (field == "crc32") {
      c->readback.crc32 = number;
      c->readback_fields |= EMU_READBACK_CRC32;
    } else if (field == "mode") {
      c->readback.mode = number;
      c->readback_fields |= EMU_READBACK_MODE;
    } else {
      return "unknown readback field '" + field + "'";
    }
  }
  return Reason();
}

Reason parse_fault(const std::string& value, EmuModuleConfig* c) {
  const std::vector<std::string> words = words_of(value);
  if (words.size() < 2 || words.size() > 3) return "a fault is KIND REQUEST [N]";
  EmuFault fault{};
  if (!emu_fault_kind_from_name(words[0].c_str(), &fault.kind)) return "unknown fault kind '" + words[0] + "'";
  // The two handle events have names in the log as well, so the lookup accepts them and they must
  // be ruled out here.
  if (!emu_request_from_name(words[1].c_str(), &fault.request) || fault.request == EMU_REQ_HANDLE_OPEN ||
      fault.request == EMU_REQ_HANDLE_CLOSE) {
    return "no fault can hit request '" + words[1] + "'";
  }
  if (fault.kind == EMU_FAULT_CORRUPT && fault.request != EMU_REQ_WRITE_FLASH) {
    return "only write_flash can be hit by a corrupt fault";
  }
  if (words.size() == 3) {
    Reason r = parse_field(words[2], 0xFFFFFFFFu, &fault.occurrence);
    if (!r.empty()) return r;
    // When N is left out, occurrence stays 0 from the initialiser. A written 0 is refused, so 0 in
    // the configuration always stands for an absent N.
    if (fault.occurrence == 0) return "the occurrence of a fault counts from 1";
  }
  // The count is tested before the store because faults is an array of fixed size.
  if (c->fault_count >= kEmuMaxFaults) return "more than " + std::to_string(kEmuMaxFaults) + " faults";
  c->faults[c->fault_count++] = fault;
  return Reason();
}

Reason parse_descriptor(const std::string& value, Draft* draft) {
  if (value == "auto") {
    draft->descriptor = DescriptorSource::kAuto;
    return Reason();
  }
  if (value == "none") {
    draft->descriptor = DescriptorSource::kNone;
    return Reason();
  }
  const std::vector<std::string> words = words_of(value);
  if (words.size() != 5) return "descriptor is auto, none, or five numbers: version date size crc32 mode";
  // All five numbers are parsed into a local array first, so a bad fourth number leaves the
  // draft's descriptor as it was.
  uint32_t fields[5];
  for (size_t i = 0; i < 5; ++i) {
    Reason r = parse_field(words[i], 0xFFFFFFFFu, &fields[i]);
    if (!r.empty()) return r;
  }
  draft->module.config.descriptor = EmuDescriptor{fields[0], fields[1], fields[2], fields[3], fields[4]};
  draft->descriptor = DescriptorSource::kGiven;
  return Reason();
}

Reason parse_key(const std::string& key, const std::string& value, unsigned line, Draft* draft) {
  EmuModuleConfig* c = &draft->module.config;
  // A module may have several faults, so this is the one key that may be repeated.
  if (key != "fault") {
    for (const std::string& seen : draft->keys_seen) {
      if (seen == key) return "'" + key + "' is given twice";
    }
  }
  if (value.empty()) return "'" + key + "' has no value";
  Reason r;
  if (key == "driver") {
    if (!emu_driver_from_name(value.c_str(), &c->driver)) r = "driver is universal or legacy, not '" + value + "'";
  } else if (key == "slot") {
    // The highest slot accepted is one below the count, since slots are numbered from 0.
    r = parse_field(value, kEmuSlotCount - 1, &c->slot);
  } else if (key == "type") {
    r = parse_field(value, 0xFFFFFFFFu, &c->type);
  } else if (key == "name") {
    // An empty value was already refused above, so only the upper length needs a test here.
    if (value.size() > 8 || !printable_ascii(value)) {
      r = "name is 1 to 8 ASCII characters";
    } else {
      // The default name must be cleared first: "AB" copied over "Z512" would otherwise give
      // "AB12".
      std::memset(c->name, 0, sizeof c->name);
      std::memcpy(c->name, value.data(), value.size());
    }
  } else if (key == "bootrom_version") {
    r = parse_field(value, 0xFFFF, &c->bootrom_version);
  } else if (key == "page_size") {
    r = parse_field(value, 0xFFFF, &c->page_size);
  } else if (key == "max_firmware_size") {
    r = parse_field(value, 0xFFFFFFFFu, &c->max_firmware_size);
  } else if (key == "flash") {
    draft->flash_path = value;
    draft->flash_line = line;
  } else if (key == "descriptor") {
    r = parse_descriptor(value, draft);
  } else if (key == "tag") {
    if (value.size() != 4 || !printable_ascii(value)) {
      r = "tag is 4 ASCII characters";
    } else {
      // Exactly four bytes replace the four of the default, so nothing needs clearing, and no
      // terminator is stored.
      std::memcpy(c->tag, value.data(), 4);
    }
  } else if (key == "token") {
    r = parse_field(value, 0xFFFFFFFFu, &c->token);
  } else if (key == "readback") {
    r = parse_readback(value, c);
  } else if (key == "fault") {
    r = parse_fault(value, c);
  } else if (key == "latency") {
    r = parse_field(value, kEmuMaxLatencyMs, &c->latency_ms);
  } else {
    return "unknown key '" + key + "'";
  }
  if (r.empty()) draft->keys_seen.push_back(key);
  return r;
}

// Reads at most limit + 1 bytes, so that a file too large to be used (or an endless one such as /dev/zero)
// is told apart without reading all of it.
bool read_whole_file(const std::string& path, std::string* bytes, uint64_t limit) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char chunk[65536];
  size_t got;
  while (bytes->size() <= limit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before the close. A file over the limit also gives true, so callers compare the
  // size themselves.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool is_absolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';  // a drive letter
}

// The descriptor an image would give the flash file's bytes, valid image or not.
EmuDescriptor auto_descriptor(const std::vector<uint8_t>& file) {
  EmuDescriptor d{};
  // A shorter file has no complete fixed part to parse, so its version and date stay 0 while size
  // and CRC are still computed.
  if (file.size() >= kImageMinLength) {
    // Only the version block is wanted here: make the header test pass on a copy of the fixed part.
    uint8_t head[kImageMinLength];
    std::memcpy(head, file.data(), sizeof head);
    // These two bytes are forced in the copy alone; the CRC below runs over the file's own bytes.
    head[3] = 0xE5;
    head[7] = 0xE5;
    FirmwareInfo info{};
    if (fw_parse_image(head, sizeof head, &info, nullptr)) {
      d.version = info.version;
      d.date = info.date;
    }
  }
  uint32_t crc = 0;
  const uint8_t* p = file.data();
  // The length goes to crc32_update as 32 bits, so a large file is fed in pieces of at most 1 GiB,
  // with the CRC carried from one to the next. An empty file skips the loop and keeps CRC 0.
  for (size_t left = file.size(); left > 0;) {
    const uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    crc = crc32_update(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  d.size = static_cast<uint32_t>(file.size());
  d.crc32 = crc;
  return d;
}

struct Parser {
  std::string file_name;
  std::string folder;
  std::vector<ScenarioModule> modules;
  ScenarioError error;

  bool fail(unsigned line, const Reason& reason) {
    error.file = file_name;
    error.line = line;
    error.reason = reason;
    return false;
  }

  // Runs once a module's last line has been read, because its checks need all the keys, which may
  // come in any order.
  bool finish(Draft* draft) {
    EmuModuleConfig& c = draft->module.config;
    for (const char* required : {"driver", "slot"}) {
      bool seen = false;
      for (const std::string& key : draft->keys_seen) seen = seen || key == required;
      if (!seen) return fail(draft->header_line, std::string("the module has no '") + required + "'");
    }
    // Driver and slot together identify a module, so the same slot number may be used once under
    // each driver.
    for (const ScenarioModule& other : modules) {
      if (other.config.driver == c.driver && other.config.slot == c.slot) {
        return fail(draft->header_line,
                    std::string("a second module at ") + emu_driver_name(c.driver) + " slot " + std::to_string(c.slot));
      }
    }
    if (!draft->flash_path.empty()) {
      const std::string path = is_absolute(draft->flash_path) ? draft->flash_path : folder + draft->flash_path;
      std::string bytes;
      // The flash size depends on other keys of the module, so it cannot be known when the flash
      // line itself is read. It also serves as the read limit, which keeps a huge file from being
      // loaded whole.
      const uint64_t flash_size = emu_flash_size(&c);
      if (!read_whole_file(path, &bytes, flash_size)) {
        return fail(draft->flash_line, "cannot read flash file " + path);
      }
      if (bytes.size() > flash_size) {
        return fail(draft->flash_line,
                    "flash file " + path + " is larger than the flash's " + std::to_string(flash_size) + " bytes");
      }
      draft->module.flash_file.assign(bytes.begin(), bytes.end());
    }
    const bool with_flash = !draft->flash_path.empty();
    // With auto but no flash file the bytes are empty, and the descriptor comes out all zero, the
    // same as for none. A given descriptor is already in the configuration and is left alone.
    if (draft->descriptor == DescriptorSource::kAuto ||
        (draft->descriptor == DescriptorSource::kDefault && with_flash)) {
      c.descriptor = auto_descriptor(draft->module.flash_file);
    } else if (draft->descriptor != DescriptorSource::kGiven) {
      c.descriptor = EmuDescriptor{};
    }
    modules.push_back(draft->module);
    return true;
  }

  bool parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    unsigned line = 0;
    Draft draft;
    bool in_module = false;
    while (std::getline(in, raw)) {
      ++line;
      if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);  // a UTF-8 byte order mark
      // A '#' starts a comment anywhere in a line, so no value, a flash path included, can contain
      // one. Without a '#', find returns npos and substr keeps the whole line. trim also removes
      // the '\r' that getline leaves from Windows line ends.
      const std::string content = trim(raw.substr(0, raw.find('#')));
      if (content.empty()) continue;
      if (content[0] == '[') {
        if (content != "[module]") return fail(line, "unknown section " + content);
        // A module has no end mark: the next [module] line completes the one before it, and the
        // end of the text completes the last.
        if (in_module && !finish(&draft)) return false;
        // A fresh draft is needed so that keys_seen, the flash path and the faults of the previous
        // module do not carry over.
        draft = Draft();
        set_defaults(&draft.module.config);
        draft.header_line = line;
        in_module = true;
        continue;
      }
      // Only the first '=' separates key from value, so "readback = version=5" gives the key
      // "readback" and the value "version=5".
      const size_t eq = content.find('=');
      if (eq == std::string::npos) return fail(line, "expected key = value");
      const std::string key = trim(content.substr(0, eq));
      if (!in_module) return fail(line, "'" + key + "' comes before any [module]");
      const Reason r = parse_key(key, trim(content.substr(eq + 1)), line, &draft);
      if (!r.empty()) return fail(line, r);
    }
    // Text without any module is valid and gives an empty list.
    return !in_module || finish(&draft);
  }
};

}  // namespace

std::string scenario_error_message(const ScenarioError& error) {
  if (error.line == 0) return error.file + ": " + error.reason;
  return error.file + ":" + std::to_string(error.line) + ": " + error.reason;
}

bool scenario_parse(const std::string& text, const std::string& file_name, const std::string& folder,
                    std::vector<ScenarioModule>* modules, ScenarioError* error) {
  Parser parser;
  parser.file_name = file_name;
  parser.folder = folder;
  // An empty folder stays empty, so that relative flash paths start at the current directory; a
  // '/' added to it would point them at the root.
  if (!parser.folder.empty() && parser.folder.back() != '/' && parser.folder.back() != '\\') parser.folder += '/';
  modules->clear();
  if (!parser.parse(text)) {
    *error = parser.error;
    return false;
  }
  *modules = std::move(parser.modules);
  return true;
}

bool scenario_load(const std::string& path, std::vector<ScenarioModule>* modules, ScenarioError* error) {
  modules->clear();
  std::string text;
  if (!read_whole_file(path, &text, kMaxScenarioText) || text.size() > kMaxScenarioText) {
    *error = ScenarioError{path, 0, "cannot read the file"};
    return false;
  }
  const size_t slash = path.find_last_of("/\\");
  // The slash is kept in the folder; a path without one gives an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return scenario_parse(text, path, folder, modules, error);
}
