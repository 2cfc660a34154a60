// The pictures and type faces compiled into the program. A build may leave any of them out.
#pragma once
#include <optional>
#include <span>

namespace assets {

using Bytes = std::optional<std::span<const unsigned char>>;

Bytes bg();
Bytes bg_first();
Bytes logo();
Bytes button();
Bytes bar();
Bytes panel();
Bytes divider();
Bytes frame();
Bytes icon();
Bytes icon16();
Bytes icon24();
Bytes icon32();
Bytes icon48();
Bytes cinzel();
Bytes alegreya();
Bytes alegreya_bold();

}  // namespace assets
