// SHA-256 from the system's cryptography primitives (bcrypt.dll, delay-loaded from the system folder).
#include <windows.h>

#include <bcrypt.h>

#include "sha256.h"

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

Sha256::Sha256() : state_(new State) {
  // The provider keeps the hash object itself (Windows 7 and later), so no object buffer is passed.
  state_->failed = !succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                   !succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
  delete state_;
}

bool Sha256::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (!state_->failed && size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    state_->failed = !succeeded(BCryptHashData(state_->hash, const_cast<UCHAR*>(bytes), piece, 0));
    bytes += piece;
    size -= piece;
  }
  return !state_->failed;
}

bool Sha256::finish(Sha256Digest* digest) {
  if (state_->failed) return false;
  state_->failed = true;  // a finished hash takes no more data
  return succeeded(BCryptFinishHash(state_->hash, digest->data(), static_cast<ULONG>(digest->size()), 0));
}
