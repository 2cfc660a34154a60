/*
 * Gives a test a scratch folder and small helpers to fill it, read it back and hash bytes. The
 * folder lives as long as its object, so paths taken from it go stale with it. The helpers keep no
 * state between calls.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "text.h"
#include "update/net/download.h"
#include "update/sha256.h"

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "duskharbor-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so path_ is set only after it.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests make folders read-only; give the owner back the right to clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  // The loop yields only what lies below the root, and removing entries needs write permission on
  // their folder.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  auto written = write_file(path, bytes);
  ASSERT_TRUE(written) << written.error();
}

std::string get_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  // A failed read becomes a text, so a comparison with the expected bytes fails and shows it.
  return bytes ? *bytes : std::string("<unreadable>");
}

std::string sha256_hex(std::string_view bytes) {
  update::Sha256 digest;
  digest.add(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  auto sum = digest.finish();
  return update::hex(sum);
}
