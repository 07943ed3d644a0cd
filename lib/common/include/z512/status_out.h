// The optional status out-parameter of the libraries' calls: written only when the caller passed one.
#pragma once

template <typename Code>
inline void set_status(Code* status, Code code) {
  if (status != nullptr) *status = code;
}
