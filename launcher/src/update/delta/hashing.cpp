/*
 * Buffers circulate by index between the filling caller and one hashing thread: space takes one
 * from free_, hand_over queues it with its used length, and run hashes it and gives it back. lock_
 * guards both queues and ending_, while current_, used_ and taken_ are touched without it and
 * belong to a single filling thread. finish joins the hashing thread, so it comes last and once.
 */
#include "update/delta/hashing.h"

namespace update::delta {

Hashing::Hashing(std::size_t buffer_size, std::size_t buffers) {
  for (std::size_t i = 0; i < buffers; ++i) {
    buffers_.emplace_back(buffer_size);
    free_.push_back(i);
  }
  thread_ = std::thread([this] { run(); });
}

Hashing::~Hashing() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
    // With the queue dropped, the thread stops after at most the buffer it is hashing.
    queued_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::span<unsigned char> Hashing::space() {
  if (!taken_) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !free_.empty(); });
    current_ = free_.front();
    free_.pop_front();
    taken_ = true;
    used_ = 0;
  }
  return std::span(buffers_[current_]).subspan(used_);
}

void Hashing::filled(std::size_t count) {
  used_ += count;
  if (used_ == buffers_[current_].size()) hand_over();
}

void Hashing::hand_over() {
  {
    std::lock_guard guard(lock_);
    queued_.emplace_back(current_, used_);
  }
  taken_ = false;
  used_ = 0;
  changed_.notify_all();
}

std::array<unsigned char, 32> Hashing::finish() {
  if (taken_ && used_ > 0) hand_over();
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
  return digest_.finish();
}

void Hashing::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return ending_ || !queued_.empty(); });
    if (queued_.empty()) return;  // ending, and everything given is hashed
    auto [buffer, used] = queued_.front();
    queued_.pop_front();
    // Hashing runs unlocked so the caller can fill another buffer meanwhile; this one is in
    // neither queue until it is done.
    guard.unlock();
    digest_.add(std::span(buffers_[buffer].data(), used));
    guard.lock();
    free_.push_back(buffer);
    changed_.notify_all();
  }
}

}  // namespace update::delta
