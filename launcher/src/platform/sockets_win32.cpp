/*
 * Winsock counterpart: the integer handle becomes a SOCKET, and a refused size is ignored.
 */
#include <winsock2.h>

#include "platform/platform.h"

namespace platform {

void set_receive_buffer(std::intptr_t socket, int bytes) {
  (void)setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes);
}

}  // namespace platform
