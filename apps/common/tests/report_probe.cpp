// report_probe FILE TAG COUNT: appends COUNT report-sized lines {"tag": TAG, "index": i, "pad": "..."} to FILE
// through the report file's writer, so that a suite can run two programs appending to one file at once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: report_probe FILE TAG COUNT\n");
    return 2;
  }
  const std::string tag = argv[2];
  const int count = std::atoi(argv[3]);
  // Longer than a pipe's or a disk block's atomic write, so that lines would tear if the lock did not hold.
  const std::string pad(6000, tag.empty() ? 'x' : tag[0]);
  for (int i = 0; i < count; ++i) {
    const std::string line =
        "{\"tag\":\"" + tag + "\",\"index\":" + std::to_string(i) + ",\"pad\":\"" + pad + "\"}\n";
    FileError status = FILE_OK;
    if (!report_file_append(argv[1], line, &status)) {
      std::fprintf(stderr, "report_probe: append %d failed with status %d\n", i, static_cast<int>(status));
      return 1;
    }
  }
  return 0;
}
