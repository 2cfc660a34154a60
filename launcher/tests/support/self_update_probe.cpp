// A stand-in launcher without a window for the self-update tests: it runs one update run of the folder
// named by DUSKHARBOR_DIR against DUSKHARBOR_URL and prints the outcome. Copied under the name
// "Duskharbor.exe", it replaces itself exactly as the launcher does.
#include <cstdio>

#include "platform/platform.h"
#include "update/net/http.h"
#include "update/update_run.h"

int main(int argc, char** argv) {
  platform::remember_arguments(argc, argv);
  // The tests need not wait the product's 4 s and 8 s between attempts.
  update::set_retry_delays({std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
  auto dir = platform::env_path("DUSKHARBOR_DIR").value_or(".");
  auto url = platform::env_text("DUSKHARBOR_URL").value_or("");
  auto list = update::fetch_text(url, "manifest.txt");
  if (!list) {
    std::printf("%s\n", list.error().c_str());
    return 1;
  }
  Shared shared;
  auto result = update::apply(dir, url, *list, shared, [] {});
  std::printf("%s files=%llu\n", result ? "ok" : result.error().c_str(),
              static_cast<unsigned long long>(shared.files_total.load()));
  return result ? 0 : 1;
}
