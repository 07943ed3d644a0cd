// English texts of the libraries' status codes, as the console prints them and as a report record names them.
#pragma once
#include <cstdint>

const char* device_error_text(int32_t code);
const char* file_error_text(int32_t code);
