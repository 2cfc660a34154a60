/*
 * Prepares signed server folders and records what a folder holds. publish_signed() leaves a
 * manifest with a matching signature, and tamper() expects such a folder and turns it into one
 * whose signature belongs to the earlier manifest.
 */
#include "support/signed.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/server.h"

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) out[entry.path().lexically_relative(dir).string()] = get_file(entry.path());
  return out;
}

void publish_signed(const std::filesystem::path& root, const std::string& play) {
  put_file(root / "Play.bat", play);
  put_file(root / "notes.txt", "Signed notes\n");
  std::string command = std::string(DUSKHARBOR_PUBLISH) + " --key '" + (test_keys / "first.key").string() + "' '" +
                        root.string() + "' 'build 7' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

void tamper(const std::filesystem::path& root) {
  put_file(root / "Play.bat", "@start evil.exe\r\n");
  // The signature is read before publishing anew and written back after it, so it ends up beside a
  // manifest it was not made for.
  auto signature = get_file(root / "manifest.txt.minisig");
  publish(root);
  put_file(root / "manifest.txt.minisig", signature);
  // nginx's validators change with the time, so the kept answer is not taken for the new one.
  std::filesystem::last_write_time(root / "manifest.txt",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
}
