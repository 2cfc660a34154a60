#include <cstdlib>
#include <new>

#include "platform/large_buffer.h"

namespace platform {

void LargeBufferFree::operator()(unsigned char* bytes) const noexcept { std::free(bytes); }

// Windows gives large pages only to accounts holding a privilege players do not have: plain memory.
LargeBuffer large_buffer(std::size_t bytes) {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (!memory) throw std::bad_alloc();
  return LargeBuffer(static_cast<unsigned char*>(memory));
}

}  // namespace platform
