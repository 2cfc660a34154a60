// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a file, making its folders; aborts the test on failure.
void put_file(const std::filesystem::path& path, std::string_view bytes);
std::string get_file(const std::filesystem::path& path);
std::string sha256_hex(std::string_view bytes);
