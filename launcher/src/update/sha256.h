// Incremental SHA-256 on OpenSSL's EVP interface (hardware-accelerated where the processor allows).
#pragma once
#include <array>
#include <memory>
#include <span>

struct evp_md_ctx_st;

namespace update {

class Sha256 {
 public:
  Sha256();
  void add(std::span<const unsigned char> bytes);
  [[nodiscard]] std::array<unsigned char, 32> finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace update
