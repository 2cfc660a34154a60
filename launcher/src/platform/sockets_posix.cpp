/*
 * Asks the kernel for a socket's receive buffer size, ignoring any refusal.
 */
#include <sys/socket.h>

#include "platform/platform.h"

namespace platform {

void set_receive_buffer(std::intptr_t socket, int bytes) {
  (void)setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace platform
