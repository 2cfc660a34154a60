// Applies a patch made at publish time as the launcher does, in a process of its own so a test can
// read its peak memory: patch_probe PATCH OLD OUT NEW_SIZE prints the result's SHA-256.
#include <cstdio>
#include <cstdlib>

#include "update/delta/zstd_patch.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto sum = update::delta::apply_patch_file(argv[1], argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (!sum) {
    std::fprintf(stderr, "%s\n", sum.error().c_str());
    return 1;
  }
  std::printf("%s\n", sum->c_str());
  return 0;
}
