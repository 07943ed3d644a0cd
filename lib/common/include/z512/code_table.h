// Tables indexed by a status code (texts, text ids): one entry per code, and a fallback for any other value.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The code is taken as unsigned, so a negative one falls outside the table as well.
template <typename Entry, size_t N>
constexpr Entry code_table_entry(const Entry (&table)[N], int32_t code, Entry fallback) {
  return static_cast<uint32_t>(code) < N ? table[static_cast<uint32_t>(code)] : fallback;
}
