/*
 * Serves the file seam from a byte vector. The seam's functions carry no object, so the static
 * members reach the live MemoryFile through current_. Those that are supported check the handle or
 * name first, then let fail_now() count the call, and then act on the bytes; the others abort
 * through misuse().
 */
#include "z512/testing/memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "memory file: %s\n", what);
  std::abort();
}

}  // namespace

MemoryFile* MemoryFile::current_ = nullptr;

// Only one object may live at a time, as a second would take over current_ and the seam. The
// initialisers go by position: flush and close have the same signature, so swapping them would
// still compile.
MemoryFile::MemoryFile() {
  current_ = this;
  file_seam = FileSeam{open,  size,    read_at, write_at, flush,   last_write_date,
                       close, replace, remove,  name_exists, cut_back, file_identity};
}

MemoryFile::~MemoryFile() {
  file_seam_restore();
  current_ = nullptr;
}

// Counts down to the injected failure; only the one call fails.
bool MemoryFile::fail_now() {
  if (fail_call == 0) return false;
  // With fail_call 3, two calls pass (3 to 2 to 1) and the third reaches 0 and fails; 0 then means
  // no more failures.
  return --fail_call == 0;
}

// The reference points into handles_, so it is invalid after an open or a close. Ids count up from
// 100 without reuse, which is how a closed handle is recognised.
MemoryFile::Handle& MemoryFile::handle(FileHandle id) {
  for (Handle& h : handles_) {
    if (h.id == id) return h;
  }
  misuse("a handle that is not open");
}

FileHandle MemoryFile::open(FileName name, FileOpenMode mode) {
  MemoryFile& f = *current_;
  if (name.narrow == nullptr && name.wide == nullptr) misuse("open without a name");
  // fail_now() stands first so that the call is counted even when the open would fail anyway.
  if (f.fail_now() || !f.exists || mode == FileOpenMode::create_new) return kInvalidFileHandle;
  f.handles_.push_back(Handle{f.next_id_, mode == FileOpenMode::read_write_existing});
  return f.next_id_++;
}

int MemoryFile::size(FileHandle file, uint64_t* size) {
  MemoryFile& f = *current_;
  f.handle(file);
  if (f.fail_now()) return 0;
  *size = f.bytes.size();
  return 1;
}

int MemoryFile::read_at(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  MemoryFile& f = *current_;
  f.handle(file);
  *moved = 0;
  if (f.fail_now()) return 0;
  if (offset >= f.bytes.size()) return 1;  // at or past the end: nothing to move
  // A read across the end is cut short: with 10 bytes, 4 wanted at offset 8 move 2 and still
  // succeed.
  const uint64_t left = f.bytes.size() - offset;
  *moved = static_cast<uint32_t>(left < count ? left : count);
  if (*moved != 0) std::memcpy(buffer, f.bytes.data() + offset, *moved);
  return 1;
}

int MemoryFile::write_at(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  MemoryFile& f = *current_;
  if (!f.handle(file).writable) misuse("a write through a handle opened for reading");
  *moved = 0;
  // Nothing is written in part: with the default limit of 1048576, 16 bytes at 1048570 would end
  // at 1048586, so the write fails with moved at 0.
  if (f.fail_now() || offset + count > f.max_size) return 0;
  if (offset + count > f.bytes.size()) f.bytes.resize(offset + count);  // a gap reads as zeros, as on disk
  if (count != 0) std::memcpy(f.bytes.data() + offset, buffer, count);
  *moved = count;
  if (count != 0) f.writes.push_back(Write{offset, offset + count});
  return 1;
}

int MemoryFile::flush(FileHandle) {
  misuse("flush: loaders and the container writer have nothing to flush");
}

int MemoryFile::last_write_date(FileHandle file, FileDate* date) {
  MemoryFile& f = *current_;
  f.handle(file);
  if (f.fail_now()) {
    // Set for the injected failure alone, so a caller can tell it from a date that is unreadable
    // by setting.
    f.date_failed = true;
    return 0;
  }
  if (!f.date_readable) return 0;
  *date = f.date;
  return 1;
}

int MemoryFile::close(FileHandle file) {
  MemoryFile& f = *current_;
  const Handle* h = &f.handle(file);
  // The handle goes before the failure is counted, so closing again after a failed close aborts.
  f.handles_.erase(f.handles_.begin() + (h - f.handles_.data()));
  return f.fail_now() ? 0 : 1;  // closed all the same
}

int MemoryFile::replace(FileName, FileName) {
  misuse("replace: loaders and the container writer replace no file");
}

int MemoryFile::remove(FileName) {
  misuse("remove: loaders and the container writer remove no file");
}

int MemoryFile::name_exists(FileName) {
  misuse("exists: loaders and the container writer choose no name");
}

// Like the other unsupported calls, this aborts before any failure is counted, and misuse() does
// not return, so no result is needed.
int MemoryFile::cut_back(FileHandle, uint64_t) {
  misuse("truncate: loaders and the container writer take back no append");
}

int MemoryFile::file_identity(FileHandle, FileIdentity*) {
  misuse("identity: loaders and the container writer compare no files");
}
