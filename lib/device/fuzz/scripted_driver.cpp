/*
 * Plays the operating system's side of device access and decides each outcome from the fuzz input.
 * A request starts in create_event, which picks its plan; device_io_control checks it, logs flash
 * writes, then refuses it, completes it or parks it. A parked request finishes in wait or
 * overlapped_result, both through complete, and stays in flight until close is called on its
 * event. The table's functions are static and share one instance through current_, so one driver
 * at a time can serve.
 */
#include "scripted_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "z512/byte_order.h"
#include "z512/device/wire.h"

namespace {

constexpr uint32_t kErrorGenFailure = 31;  // ERROR_GEN_FAILURE
// Indexed by two bits of the plan byte, so the table must keep four entries.
constexpr uint32_t kRefusals[] = {kErrorGenFailure, 1 /* ERROR_INVALID_FUNCTION */, kPlatformErrorOperationAborted,
                                  6 /* ERROR_INVALID_HANDLE */};
// Both commands sit in the high byte of the header's last 16-bit field and are compared after
// masking with 0xFF00; the low byte is a parameter.
constexpr uint16_t kCommandDescriptor = 0x0200;
constexpr uint16_t kCommandWriteFlash = 0x0100;

// Being noreturn, it may end a function that has a result to give, as in driver_of and close. The
// abort is what the fuzzer sees as a crash.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "scripted driver: %s\n", what);
  std::abort();
}

}  // namespace

uint8_t ReplyBytes::byte() {
  if (left_ == 0) return 0;
  --left_;
  return *data_++;
}

// Low byte first: 34 12 gives 0x1234. The low byte is read in its own statement because the
// operands of | have no fixed order of evaluation.
uint16_t ReplyBytes::u16() {
  const uint8_t low = byte();
  return static_cast<uint16_t>(low | byte() << 8);
}

void ReplyBytes::copy(uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = byte();
}

// The table holds plain function pointers with no context argument, so they find the instance
// here.
ScriptedDriver* ScriptedDriver::current_ = nullptr;

// Keeps the replies pointer without owning it, so the ReplyBytes must outlive the driver. The
// table is filled by position: its entries must stay in the order of PlatformTable's fields.
ScriptedDriver::ScriptedDriver(ReplyBytes* replies, std::vector<DeviceObject> bus)
    : replies_(replies), bus_(std::move(bus)) {
  current_ = this;
  // Each module's lock is free: another program's hold is no reply of the driver's.
  platform_table = PlatformTable{open_device_w, create_event, device_io_control, last_error,   wait, overlapped_result,
                                 cancel,        close,        open_mutex,        release_mutex};
}

ScriptedDriver::~ScriptedDriver() {
  // The table goes back first, since its functions use current_ without a null check.
  platform_table_restore();
  current_ = nullptr;
}

bool ScriptedDriver::is_open(PlatformHandle device) const {
  for (const OpenDevice& d : devices_) {
    if (d.handle == device) return true;
  }
  return false;
}

// Handles come from counters that only rise, so a closed handle never matches a later device and a
// request on it aborts here.
uint32_t ScriptedDriver::driver_of(PlatformHandle device) const {
  for (const OpenDevice& d : devices_) {
    if (d.handle == device) return d.object.driver;
  }
  misuse("a device handle that is not open");
}

// "\\.\Vexo<slot>" or "\\.\VexoUsb<slot>", the slot in decimal without leading zeros; nothing else is a name.
PlatformHandle ScriptedDriver::open(const std::vector<char>& name) {
  const std::string text(name.begin(), name.end());
  std::string digits;
  uint32_t driver;
  // The longer prefix must be tried first: a VexoUsb name also starts with the shorter one, and
  // would leave "Usb3" where the slot number belongs.
  if (text.compare(0, 11, "\\\\.\\VexoUsb") == 0) {
    driver = DRIVER_LEGACY;
    digits = text.substr(11);
  } else if (text.compare(0, 8, "\\\\.\\Vexo") == 0) {
    driver = DRIVER_UNIVERSAL;
    digits = text.substr(8);
  } else {
    misuse("a device name of neither driver");
  }
  // "0" and "12" pass, "07" does not. Three digits at most also keep std::stoul within range.
  if (digits.empty() || digits.size() > 3 || (digits[0] == '0' && digits.size() > 1) ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    misuse("a device name without a slot number");
  }
  const auto slot = static_cast<uint32_t>(std::stoul(digits));
  if (slot >= static_cast<uint32_t>(kSlotCount)) misuse("a slot beyond the last");
  // The input may put the same object on the bus twice. The first match decides, so the duplicate
  // adds no second opening.
  for (const DeviceObject& object : bus_) {
    if (object.driver != driver || object.slot != slot) continue;
    for (const OpenDevice& d : devices_) {
      // Objects are opened unshared: a second open of one fails, as the system would make it.
      if (d.object.driver == driver && d.object.slot == slot) return kPlatformInvalidHandle;
    }
    devices_.push_back(OpenDevice{next_device_, object});
    return next_device_++;
  }
  return kPlatformInvalidHandle;
}

PlatformHandle ScriptedDriver::open_device_w(const wchar_t* name) {
  std::vector<char> narrow;
  for (; *name != L'\0'; ++name) {
    if (*name > 0x7F) misuse("a device name that is not ASCII");
    narrow.push_back(static_cast<char>(*name));
  }
  return current_->open(narrow);
}

// The request's whole path is decided here, with the event: each request takes one plan byte. An input that
// has run out refuses every request, so every loop of the library ends.
PlatformHandle ScriptedDriver::create_event() {
  ScriptedDriver& d = *current_;
  if (d.request_.active) misuse("an event made while a request is in flight");
  if (d.replies_->exhausted()) {
    d.plan_ = Plan::refused;
    d.refusal_ = kErrorGenFailure;
  } else {
    // The low three bits choose the plan: 0 to 3 pending, 4 and 5 at once, 6 refused, 7 no event
    // at all. For 6, bits 3 and 4 choose the error: 0x16 gives index 2, the aborted operation.
    const uint8_t plan = d.replies_->byte();
    switch (plan & 7) {
      case 7:
        return kPlatformNoHandle;
      case 6:
        d.plan_ = Plan::refused;
        d.refusal_ = kRefusals[(plan >> 3) & 3];
        break;
      case 4:
      case 5:
        d.plan_ = Plan::at_once;
        break;
      default:
        d.plan_ = Plan::pending;
        break;
    }
  }
  d.events_.push_back(d.next_event_);
  return d.next_event_++;
}

void ScriptedDriver::check_request(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size,
                                   void* output, uint32_t output_size, PlatformOverlapped* record) {
  if (request_.active) misuse("a second request while one is in flight");
  const uint32_t driver = driver_of(device);
  // Only the newest open event will do, because plan_ was drawn for that one.
  if (record == nullptr || events_.empty() || record->event != events_.back()) {
    misuse("a request without the event just made");
  }
  if (record->internal != 0 || record->internal_high != 0 || record->offset != 0 || record->offset_high != 0) {
    misuse("a request with a completion record that is not zeroed");
  }
  if (output_size != 0 && output == nullptr) misuse("an output size without an output buffer");
  if (code == kIoctlTypeQuery) {
    if (driver != DRIVER_UNIVERSAL) misuse("a type query to the legacy driver");
    if (input_size != 0 || output_size != kTypeQueryReplySize) misuse("a type query of the wrong shape");
    return;
  }
  if (code != (driver == DRIVER_UNIVERSAL ? kIoctlUniversalRequest : kIoctlLegacyRequest)) {
    misuse("a request code of the other driver");
  }
  if (input == nullptr || input_size != 8) misuse("a request without its 8-byte header");
  if (output_size > 1024) misuse("a request with more than 1024 bytes of data");
}

int ScriptedDriver::device_io_control(PlatformHandle device, uint32_t code, const void* input, uint32_t input_size,
                                      void* output, uint32_t output_size, uint32_t* bytes, PlatformOverlapped* record) {
  ScriptedDriver& d = *current_;
  d.check_request(device, code, input, input_size, output, output_size, record);
  // A type query has no header and always answers to the host, so this default stands for it.
  bool to_host = true;
  if (code != kIoctlTypeQuery) {
    const auto* header = static_cast<const uint8_t*>(input);
    to_host = load_le16(header) == 1;
    const uint16_t index = load_le16(header + 6);
    // Set whatever the plan, so even a refused descriptor read counts as sent.
    if (to_host && (index & 0xFF00) == kCommandDescriptor) d.descriptor_read = true;
    // Writes are logged when issued: one that goes pending and later fails is still in the log, a
    // refused one is not.
    if (d.plan_ != Plan::refused && !to_host && (index & 0xFF00) == kCommandWriteFlash) {
      // The low 16 address bits come from bytes 4 and 5, the next 8 from the low byte of index:
      // 0x0400 with index 0x0102 gives 0x020400.
      const uint32_t address = load_le16(header + 4) | uint32_t{index & 0xFFu} << 16;
      d.flash_writes.push_back(FlashWrite{address, output_size});
      // Grows only as needed; a gap before the address is filled with zeros.
      if (d.flash.size() < address + output_size) d.flash.resize(address + output_size);
      if (output_size != 0) std::memcpy(d.flash.data() + address, output, output_size);
    }
  }
  // No request becomes active here, so the event can be closed straight away.
  if (d.plan_ == Plan::refused) {
    d.last_error_ = d.refusal_;
    return 0;
  }
  // Starting from a fresh record keeps done and cancelled of an earlier request from leaking into
  // this one.
  d.request_ = Request{};
  d.request_.active = true;
  d.request_.device = device;
  d.request_.event = record->event;
  d.request_.record = record;
  d.request_.output = static_cast<uint8_t*>(output);
  d.request_.output_size = output_size;
  d.request_.to_host = to_host;
  if (d.plan_ == Plan::pending) {
    d.last_error_ = kPlatformErrorIoPending;
    return 0;
  }
  d.complete();  // at once means with success: a request that fails at once is refused
  *bytes = d.request_.bytes;
  return 1;
}

// How the request in flight ends: one outcome byte (failure, byte count, what lands in the output buffer).
void ScriptedDriver::complete() {
  // Bit 7 fails the request, bits 0 and 1 choose the byte count, bits 2 and 3 the data. For a
  // pending read into 8 bytes, 0x89 means failure, 7 bytes moved, all 0xFF.
  Request& r = request_;
  const uint8_t outcome = replies_->byte();
  r.done = true;
  r.ok = (outcome & 0x80) == 0 || plan_ == Plan::at_once;
  // Cancelling only changes the error of a request that fails; one already cancelled may still end
  // in success.
  r.error = r.ok ? 0 : (r.cancelled ? kPlatformErrorOperationAborted : kErrorGenFailure);
  switch (outcome & 3) {
    case 0:
      r.bytes = r.output_size;
      break;
    case 1:
      r.bytes = r.output_size == 0 ? 0 : r.output_size - 1;
      break;
    case 2:
      r.bytes = 0;
      break;
    default:
      // The modulus keeps the count between 0 and output_size: 20 with an 8-byte buffer gives 20 %
      // 9 = 2.
      r.bytes = replies_->u16() % (r.output_size + 1);
      break;
  }
  // r.ok is not consulted, so a failed request can still alter the buffer. The write goes through
  // the pointer kept at issue, so the buffer must live until the request is done.
  if (!r.to_host || r.bytes == 0) return;
  switch ((outcome >> 2) & 3) {
    case 0:
      replies_->copy(r.output, r.bytes);
      break;
    case 1:
      std::memset(r.output, 0, r.bytes);
      break;
    case 2:
      std::memset(r.output, 0xFF, r.bytes);
      break;
    default:
      break;  // the driver moved the bytes the buffer already held
  }
}

uint32_t ScriptedDriver::last_error() {
  return current_->last_error_;
}

uint32_t ScriptedDriver::wait(PlatformHandle object, uint32_t milliseconds) {
  ScriptedDriver& d = *current_;
  // Locks are granted before the timeout check and without using an input byte.
  if (std::find(d.mutexes_.begin(), d.mutexes_.end(), object) != d.mutexes_.end()) {
    if (d.request_.active) misuse("a lock taken while a request is in flight");
    d.owned_.push_back(object);
    return kPlatformWaitObject0;
  }
  if (!d.request_.active || object != d.request_.event) misuse("a wait on something but the request's event");
  if (milliseconds != d.timeout_ms) misuse("a wait that is not the request timeout");
  // Drawn even when the request is already done. 3 fails the wait in either case, 2 times out only
  // a running request, 0 and 1 complete it. After a failure or timeout the request stays in
  // flight, and its event cannot be closed until it is done.
  const uint8_t answer = d.replies_->byte() & 3;
  if (answer == 3) return kPlatformWaitFailed;
  if (d.request_.done) return kPlatformWaitObject0;
  if (answer == 2) return kPlatformWaitTimeout;
  d.complete();
  return kPlatformWaitObject0;
}

int ScriptedDriver::overlapped_result(PlatformHandle device, PlatformOverlapped* record, uint32_t* bytes, int wait) {
  ScriptedDriver& d = *current_;
  Request& r = d.request_;
  if (!r.active || device != r.device || record != r.record) misuse("a result asked of no request in flight");
  if (!r.done) {
    if (!wait) {
      d.last_error_ = kPlatformErrorIoIncomplete;
      return 0;
    }
    // A real system would block here; the script ends the request on the spot, so the call always
    // returns. Asking again gives the same result without drawing more input.
    d.complete();
  }
  *bytes = r.bytes;
  d.last_error_ = r.error;
  return r.ok ? 1 : 0;
}

int ScriptedDriver::cancel(PlatformHandle device) {
  ScriptedDriver& d = *current_;
  if (!d.is_open(device)) misuse("a cancel on a device that is not open");
  // Only marks the request. It keeps running until complete is reached, so a result must still be
  // collected before the event is closed.
  if (d.request_.active && d.request_.device == device) d.request_.cancelled = true;
  return 1;
}

PlatformHandle ScriptedDriver::open_mutex(const wchar_t* name) {
  ScriptedDriver& d = *current_;
  if (name == nullptr) misuse("a lock without a name");
  // Each open gets its own handle, even for a name already open, and each needs its own close.
  d.mutexes_.push_back(d.next_mutex_);
  return d.next_mutex_++;
}

int ScriptedDriver::release_mutex(PlatformHandle mutex) {
  ScriptedDriver& d = *current_;
  const auto owned = std::find(d.owned_.begin(), d.owned_.end(), mutex);
  if (owned == d.owned_.end()) misuse("a lock let go of that was not taken");
  // Removes one take only: a lock taken twice must be released twice before close accepts it.
  d.owned_.erase(owned);
  return 1;
}

int ScriptedDriver::close(PlatformHandle handle) {
  ScriptedDriver& d = *current_;
  // A bare handle does not tell its kind, so the three lists are searched in turn.
  const auto mutex = std::find(d.mutexes_.begin(), d.mutexes_.end(), handle);
  if (mutex != d.mutexes_.end()) {
    if (std::find(d.owned_.begin(), d.owned_.end(), handle) != d.owned_.end()) misuse("a lock closed while held");
    d.mutexes_.erase(mutex);
    return 1;
  }
  for (size_t i = 0; i < d.events_.size(); ++i) {
    if (d.events_[i] != handle) continue;
    if (d.request_.active && d.request_.event == handle) {
      if (!d.request_.done) misuse("an event closed while its request runs");
      // This is where a finished request leaves flight and the next event may be made.
      d.request_ = Request{};
    }
    d.events_.erase(d.events_.begin() + static_cast<std::ptrdiff_t>(i));
    return 1;
  }
  for (size_t i = 0; i < d.devices_.size(); ++i) {
    if (d.devices_[i].handle != handle) continue;
    // A finished request remains active until its event is closed, so the event has to be closed
    // before the device.
    if (d.request_.active && d.request_.device == handle) misuse("a device closed while a request runs on it");
    d.devices_.erase(d.devices_.begin() + static_cast<std::ptrdiff_t>(i));
    return 1;
  }
  misuse("a handle closed that is not open");
}
