// Incremental SHA-256: OpenSSL's EVP interface (hardware-accelerated where the processor allows), or
// the system's CNG provider on Windows.
#pragma once
#include <array>
#include <memory>
#include <span>

namespace update {

class Sha256 {
 public:
  Sha256();
  void add(std::span<const unsigned char> bytes);
  [[nodiscard]] std::array<unsigned char, 32> finish();

 private:
  struct State;
  struct Free {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, Free> state_;
};

}  // namespace update
