#include "platform/shaping.h"

namespace platform {

// Linked statically into the program: always there.
bool shaping_available() { return true; }

}  // namespace platform
