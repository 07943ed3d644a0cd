// One file held in memory behind the file seam, so that fuzzed files never touch the disk. Every name opens it.
// It records what the library did to it and aborts on a misuse no real file system would forgive silently:
// a handle used after its close or closed twice, a write through a handle opened for reading.
#pragma once
#include <cstdint>
#include <vector>

#include "z512/firmware/file_seam.h"

class MemoryFile {
 public:
  struct Write {
    uint64_t offset;
    uint64_t end;
  };

  std::vector<uint8_t> bytes;
  bool exists = true;
  bool date_readable = true;
  FileDate date{2009, 6, 16};
  // A write that would make the file longer than this moves nothing and fails, like a full disk.
  uint64_t max_size = 1 << 20;
  // The Nth seam call from now fails (1-based; 0: none), to reach every failure path of the callers.
  uint32_t fail_call = 0;
  bool date_failed = false;  // the injected failure hit a last-write date

  std::vector<Write> writes;  // every write that moved bytes, in order

  // Puts itself into file_seam for its lifetime.
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int open_handles() const { return static_cast<int>(handles_.size()); }
  // Runs f with no injected failure and without counting its calls: for the fuzzer's own look at the file.
  template <typename F>
  void unfaulted(F f) {
    const uint32_t saved = fail_call;
    fail_call = 0;
    f();
    fail_call = saved;
  }

 private:
  struct Handle {
    FileHandle id;
    bool writable;
  };
  std::vector<Handle> handles_;
  FileHandle next_id_ = 100;
  static MemoryFile* current_;

  bool fail_now();
  Handle& handle(FileHandle id);

  static FileHandle open(FileName name, FileOpenMode mode);
  static int size(FileHandle file, uint64_t* size);
  static int read_at(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved);
  static int write_at(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved);
  static int flush(FileHandle file);
  static int last_write_date(FileHandle file, FileDate* date);
  static int close(FileHandle file);
  static int replace(FileName from, FileName to);
  static int remove(FileName name);
  static int name_exists(FileName name);
  static int cut_back(FileHandle file, uint64_t size);
  static int file_identity(FileHandle file, FileIdentity* identity);
};
