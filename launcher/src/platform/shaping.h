// Text shaping (HarfBuzz) and bidirectional ordering (FriBidi). Their headers are used directly by the
// drawing code; this says whether the libraries can be called. Windows builds link them; POSIX builds
// load them when the first text that needs them is drawn.
#pragma once

namespace platform {

// Whether every HarfBuzz and FriBidi function the launcher calls is there. Loads the libraries on the
// first call on POSIX; the answer does not change afterwards. Without them texts are drawn unshaped.
[[nodiscard]] bool shaping_available();

}  // namespace platform
