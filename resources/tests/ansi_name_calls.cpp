// A program that takes names through ANSI calls and its arguments through the narrow start-up (main), as no
// program of this project may: the import check must name each of them. It is never run.
#include <windows.h>

#include <cstdio>

int main() {
  HANDLE file = CreateFileA(GetCommandLineA(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  std::FILE* stream = std::fopen("firmware.bin", "rb");
  if (stream != nullptr) std::fclose(stream);
  return 0;
}
