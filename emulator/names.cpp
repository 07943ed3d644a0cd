/*
 * Converts between the numeric codes of drivers, requests and outcomes and their words, using one
 * table per kind in which a word's index is its code. Both directions read the same tables, so
 * reordering a table changes both.
 */
#include "names.h"

#include <cstring>

namespace {

constexpr const char* kDrivers[] = {"legacy", "universal"};
// A missing word would leave a null entry at the end, which find_word would pass to strcmp.
constexpr const char* kRequests[EMU_REQ_COUNT] = {"handle_open",   "handle_close",  "type_query",  "session_open",
                                                  "session_token", "session_close", "get_info",    "read_info",
                                                  "write_info",    "read_flash",    "write_flash", "unknown"};
constexpr const char* kOutcomes[] = {"ok", "hang", "fail", "refuse", "short", "unplug", "corrupt"};

// Exact, case-sensitive match; "universal" in kDrivers gives 1, an unknown word -1.
template <size_t N>
int find_word(const char* const (&words)[N], const char* word) {
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(words[i], word) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

const char* emu_driver_name(uint32_t driver) {
  return driver < 2 ? kDrivers[driver] : nullptr;
}
const char* emu_request_name(uint32_t request) {
  return request < EMU_REQ_COUNT ? kRequests[request] : nullptr;
}
const char* emu_outcome_name(uint32_t outcome) {
  return outcome < sizeof kOutcomes / sizeof kOutcomes[0] ? kOutcomes[outcome] : nullptr;
}

int emu_driver_from_name(const char* word, uint32_t* driver) {
  const int found = find_word(kDrivers, word);
  // On an unknown word *driver keeps its old value.
  if (found < 0) return 0;
  *driver = static_cast<uint32_t>(found);
  return 1;
}

int emu_request_from_name(const char* word, uint8_t* request) {
  // "any" has no table entry, so the lookup below would reject it.
  if (std::strcmp(word, "any") == 0) {
    *request = EMU_REQ_ANY;
    return 1;
  }
  const int found = find_word(kRequests, word);
  if (found < 0) return 0;
  *request = static_cast<uint8_t>(found);
  return 1;
}

int emu_fault_kind_from_name(const char* word, uint8_t* kind) {
  const int found = find_word(kOutcomes, word);
  // One test covers -1 (unknown) and 0; "hang" passes as 1.
  if (found <= 0) return 0;  // "ok" is no fault
  *kind = static_cast<uint8_t>(found);
  return 1;
}
