// The data-folder scan over the given roots, as the launcher runs it; prints what it found.
//   scan_probe ROOT...
#include <cstdio>

#include "main/game/data_folder.h"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> roots(argv + 1, argv + argc);
  auto found = scan_data(roots);
  std::printf("%zu data folders found\n", found.size());
  for (const auto& folder : found) std::printf("%s\n", folder.c_str());
  return 0;
}
