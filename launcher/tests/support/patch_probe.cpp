// Applies a patch made at publish time as the launcher does, in a process of its own so a test can
// read its peak memory: patch_probe PATCH OLD OUT NEW_SIZE prints the result's SHA-256 and the peak of
// its own resident memory in KiB (the kernel's high-water mark of this program's memory alone; a
// child's rusage would also hold its parent's, taken over at exec).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "update/delta/zstd_patch.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto sum = update::delta::apply_patch_file(argv[1], argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (!sum) {
    std::fprintf(stderr, "%s\n", sum.error().c_str());
    return 1;
  }
  std::ifstream status("/proc/self/status");
  std::string line, peak = "unknown";
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) peak = std::to_string(std::strtoull(line.c_str() + 6, nullptr, 10));
  std::printf("%s %s\n", sum->c_str(), peak.c_str());
  return 0;
}
