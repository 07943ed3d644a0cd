// Whether a caller passed no file name at all: neither the narrow nor the wide form.
#pragma once
#include "z512/firmware/file_seam.h"

inline bool name_missing(FileName name) {
  return name.narrow == nullptr && name.wide == nullptr;
}
