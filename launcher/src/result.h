// Failures as values: success or one human-readable message that names the object.
#pragma once
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}
