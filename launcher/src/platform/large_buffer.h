// Buffers of many megabytes that the program fills itself (never zeroed first). The first touch of
// each 4 KiB page of fresh memory is a fault, and a buffer of hundreds of megabytes costs tens of
// thousands of them; where the system offers large pages on request (Linux's transparent huge pages),
// the buffer asks for them.
#pragma once
#include <cstddef>
#include <memory>

namespace platform {

struct LargeBufferFree {
  void operator()(unsigned char* bytes) const noexcept;
};
using LargeBuffer = std::unique_ptr<unsigned char[], LargeBufferFree>;

// Throws std::bad_alloc, as new does, when the memory is not there.
[[nodiscard]] LargeBuffer large_buffer(std::size_t bytes);

}  // namespace platform
