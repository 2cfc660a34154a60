#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/large_buffer.h"

namespace platform {
namespace {

// The size of a large page on x86-64 and ARM64 Linux; the buffer starts on one so all of it can be.
constexpr std::size_t large_page = std::size_t{2} << 20;

}  // namespace

void LargeBufferFree::operator()(unsigned char* bytes) const noexcept { std::free(bytes); }

LargeBuffer large_buffer(std::size_t bytes) {
  std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
  void* memory = std::aligned_alloc(large_page, rounded == 0 ? large_page : rounded);
  if (!memory) throw std::bad_alloc();
  // Only a request: without transparent huge pages the buffer is simply made of small ones.
  (void)madvise(memory, rounded, MADV_HUGEPAGE);
  return LargeBuffer(static_cast<unsigned char*>(memory));
}

}  // namespace platform
