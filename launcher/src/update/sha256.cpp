#include "update/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/on_demand.h"

namespace update {
namespace {

// OpenSSL's libcrypto, loaded with the first hash rather than before the window's first frame.
struct Crypto {
  platform::OnDemand library{"libcrypto.so.3"};
  decltype(&EVP_MD_CTX_new) context_new = library.function<decltype(EVP_MD_CTX_new)>("EVP_MD_CTX_new");
  decltype(&EVP_MD_CTX_free) context_free = library.function<decltype(EVP_MD_CTX_free)>("EVP_MD_CTX_free");
  decltype(&EVP_sha256) sha256 = library.function<decltype(EVP_sha256)>("EVP_sha256");
  decltype(&EVP_DigestInit_ex) init = library.function<decltype(EVP_DigestInit_ex)>("EVP_DigestInit_ex");
  decltype(&EVP_DigestUpdate) update = library.function<decltype(EVP_DigestUpdate)>("EVP_DigestUpdate");
  decltype(&EVP_DigestFinal_ex) final = library.function<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
};

const Crypto& crypto() {
  static const Crypto loaded;
  // A hash the update engine cannot compute would vouch for nothing: nothing sensible can go on.
  if (!loaded.context_new || !loaded.context_free || !loaded.sha256 || !loaded.init || !loaded.update || !loaded.final)
    std::abort();
  return loaded;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = crypto().context_new();
};

void Sha256::Free::operator()(State* state) const {
  crypto().context_free(state->context);
  delete state;
}

Sha256::Sha256() : state_(new State) {
  // Out of memory or a broken crypto library: nothing sensible can go on.
  if (!state_->context || crypto().init(state_->context, crypto().sha256(), nullptr) != 1) std::abort();
}

void Sha256::add(std::span<const unsigned char> bytes) { crypto().update(state_->context, bytes.data(), bytes.size()); }

std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  crypto().final(state_->context, digest.data(), &length);
  return digest;
}

}  // namespace update
