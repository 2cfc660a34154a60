// The SHA-256 of bytes handed over in order, computed on a thread of its own: a file put together from
// pieces is hashed while the next pieces are read and written, so the hash costs no time of its own on a
// machine with a second core.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "update/sha256.h"

namespace update::delta {

class Hashing {
 public:
  explicit Hashing(std::size_t buffer_size = std::size_t{1} << 20, std::size_t buffers = 3);
  ~Hashing();  // an unfinished hash is abandoned
  Hashing(const Hashing&) = delete;
  Hashing& operator=(const Hashing&) = delete;

  // Room for the next bytes: the rest of the buffer being filled, or a free one (waiting until the
  // hashing thread returns one). Many small pieces fill one buffer, so the thread is woken once for it.
  [[nodiscard]] std::span<unsigned char> space();
  // The first `count` bytes of the last space hold the next bytes; a full buffer goes to the thread.
  void filled(std::size_t count);
  // The hash of everything filled in.
  [[nodiscard]] std::array<unsigned char, 32> finish();

 private:
  void run();
  void hand_over();

  std::vector<std::vector<unsigned char>> buffers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;
  std::deque<std::pair<std::size_t, std::size_t>> queued_;  // buffer, bytes used
  std::size_t current_ = 0;  // the buffer being filled while `taken_`, its first `used_` bytes so far
  std::size_t used_ = 0;
  bool taken_ = false;
  bool ending_ = false;
  Sha256 digest_;
  std::thread thread_;
};

}  // namespace update::delta
