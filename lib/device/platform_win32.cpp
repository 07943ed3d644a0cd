// The platform seam over kernel32.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "z512/device/platform.h"

namespace {

static_assert(sizeof(PlatformOverlapped) == sizeof(OVERLAPPED), "the record is passed to the system as is");
static_assert(offsetof(PlatformOverlapped, internal) == offsetof(OVERLAPPED, Internal), "layout");
static_assert(offsetof(PlatformOverlapped, internal_high) == offsetof(OVERLAPPED, InternalHigh), "layout");
static_assert(offsetof(PlatformOverlapped, event) == offsetof(OVERLAPPED, hEvent), "layout");
static_assert(sizeof(PlatformHandle) == sizeof(HANDLE), "handles travel as integers");
static_assert(WAIT_TIMEOUT == kPlatformWaitTimeout && WAIT_OBJECT_0 == kPlatformWaitObject0, "wait results");
static_assert(WAIT_FAILED == kPlatformWaitFailed && ERROR_IO_PENDING == kPlatformErrorIoPending, "codes");
static_assert(WAIT_ABANDONED == kPlatformWaitAbandoned && ERROR_ACCESS_DENIED == kPlatformErrorAccessDenied, "codes");

HANDLE to_handle(PlatformHandle h) {
  return reinterpret_cast<HANDLE>(h);
}
PlatformHandle from_handle(HANDLE h) {
  return reinterpret_cast<PlatformHandle>(h);
}
OVERLAPPED* to_overlapped(PlatformOverlapped* record) {
  return reinterpret_cast<OVERLAPPED*>(record);
}

PlatformHandle win32_open_device_w(const wchar_t* name) {
  return from_handle(
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

PlatformHandle win32_create_event() {
  return from_handle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

int win32_device_io_control(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size, void* output,
                            uint32_t output_size, uint32_t* bytes, PlatformOverlapped* record) {
  DWORD moved = 0;
  const BOOL done = DeviceIoControl(to_handle(device), code, const_cast<void*>(input), input_size, output, output_size,
                                    &moved, to_overlapped(record));
  *bytes = moved;
  return done != FALSE;
}

uint32_t win32_last_error() {
  return GetLastError();
}

uint32_t win32_wait(PlatformHandle object, uint32_t milliseconds) {
  return WaitForSingleObject(to_handle(object), milliseconds);
}

int win32_overlapped_result(PlatformHandle device, PlatformOverlapped* record, uint32_t* bytes, int wait) {
  DWORD moved = 0;
  const BOOL ok = GetOverlappedResult(to_handle(device), to_overlapped(record), &moved, wait ? TRUE : FALSE);
  *bytes = moved;
  return ok != FALSE;
}

int win32_cancel(PlatformHandle device) {
  return CancelIo(to_handle(device)) != FALSE;
}

int win32_close(PlatformHandle handle) {
  return CloseHandle(to_handle(handle)) != FALSE;
}

// What the lock's holders need of the mutex, and all that anyone is granted.
constexpr DWORD kMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// An access list of one entry: everyone (S-1-1-0) may wait for the mutex and release it. Without it a mutex made
// by one user's program would carry that user's default rights, and a program of another user could not even
// open it. The SID follows the entry's head in place of its SidStart.
struct EveryoneMayLock {
  ACL head;
  ACCESS_ALLOWED_ACE entry;
  BYTE sid_rest[sizeof(SID) - sizeof(DWORD)];
};
static_assert(sizeof(EveryoneMayLock) == sizeof(ACL) + offsetof(ACCESS_ALLOWED_ACE, SidStart) + sizeof(SID),
              "the list is packed as the system reads it");

void fill_everyone_may_lock(EveryoneMayLock* list) {
  std::memset(list, 0, sizeof *list);
  list->head.AclRevision = ACL_REVISION;
  list->head.AclSize = sizeof *list;
  list->head.AceCount = 1;
  list->entry.Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
  list->entry.Header.AceSize = sizeof *list - sizeof(ACL);
  list->entry.Mask = kMutexRights;
  const SID everyone = {SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}};
  std::memcpy(reinterpret_cast<BYTE*>(list) + sizeof(ACL) + offsetof(ACCESS_ALLOWED_ACE, SidStart), &everyone,
              sizeof everyone);
}

PlatformHandle win32_open_mutex(const wchar_t* name) {
  EveryoneMayLock list;
  fill_everyone_may_lock(&list);
  // An absolute descriptor with that list and no owner (the creator's own): what InitializeSecurityDescriptor and
  // SetSecurityDescriptorDacl would make, written out so that the program needs kernel32 only.
  SECURITY_DESCRIPTOR descriptor{};
  descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
  descriptor.Control = SE_DACL_PRESENT;
  descriptor.Dacl = &list.head;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // Asking for no more than the list grants, an existing mutex opens for every user, whoever made it.
  return from_handle(CreateMutexExW(&attributes, name, 0, kMutexRights));
}

int win32_release_mutex(PlatformHandle mutex) {
  return ReleaseMutex(to_handle(mutex)) != FALSE;
}

constexpr PlatformTable kWin32Platform = {
    win32_open_device_w, win32_create_event, win32_device_io_control,
    win32_last_error,    win32_wait,         win32_overlapped_result,
    win32_cancel,        win32_close,        win32_open_mutex,
    win32_release_mutex,
};

}  // namespace

PlatformTable platform_table = kWin32Platform;

const PlatformTable& platform_table_defaults() {
  return kWin32Platform;
}
