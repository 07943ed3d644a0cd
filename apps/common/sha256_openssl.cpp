// SHA-256 from OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "sha256.h"

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  // The null test comes first, so EVP_DigestInit_ex runs only with a context; failed keeps either
  // failure for update and finish to report.
  state_->failed = state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
  delete state_;
}

bool Sha256::update(const void* data, std::size_t size) {
  // An empty piece skips the library call and leaves the digest as it is.
  if (!state_->failed && size > 0) state_->failed = EVP_DigestUpdate(state_->context, data, size) != 1;
  return !state_->failed;
}

bool Sha256::finish(Sha256Digest* digest) {
  if (state_->failed) return false;
  state_->failed = true;  // a finished digest takes no more data
  unsigned int length = 0;
  return EVP_DigestFinal_ex(state_->context, digest->data(), &length) == 1 && length == digest->size();
}
