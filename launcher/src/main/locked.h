// A value behind its own mutex, held only long enough to copy or replace it.
#pragma once
#include <mutex>
#include <utility>

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  [[nodiscard]] T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void set(T value) {
    // The old value is destroyed outside the lock.
    std::unique_lock guard(lock_);
    std::swap(value_, value);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};
