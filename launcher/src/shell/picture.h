// A picture in memory: width × height pixels of 8-bit RGBA, rows top to bottom.
#pragma once
#include <cstdint>
#include <vector>

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;
};
