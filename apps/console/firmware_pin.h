// --sha256: a run's firmware file is used only when its SHA-256 is the one the command line pins, checked on the
// very bytes loaded, before any module is touched.
#pragma once
#include <string>

#include "command_entry.h"

// Without --sha256: true. With it: whether hex (the loaded file's digest) is the pinned one; when it is not,
// "Firmware file does not match the expected SHA-256: it has <hex>." has been said, with its error record.
bool con_pinned_digest_matches(const ParsedCommand& line, const std::string& hex);
