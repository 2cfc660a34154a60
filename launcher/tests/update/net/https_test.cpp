// https against nginx with a certificate from a test authority, trusted through the system's bundle.
#include <gtest/gtest.h>

#include "support/authority.h"
#include "support/server.h"

namespace {
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
}  // namespace

TEST(Https, SyncTrustsTheSystemStoreAndRefusesADowngrade) {
  if (!TestAuthority::possible()) GTEST_SKIP() << "needs root for a mount namespace";
  TestAuthority authority;
  TempFolder root, dir;
  put_file(root / "Data/a.MPQ", std::string(100000, 'a'));
  publish(root.path());
  setenv("DUSKHARBOR_TLS", authority.tls().c_str(), 1);
  Nginx server(root.path());
  unsetenv("DUSKHARBOR_TLS");
  std::string https = "https://" + server.url().substr(7);
  auto sync = [&](const std::string& url, bool trusted) {
    std::string run = std::string(DUSKHARBOR_SYNC) + " " + quote(dir.path()) + " " + url;
    return shell(trusted ? authority.trusted(run) : run);
  };
  // Not trusted by the machine: refused, nothing placed.
  auto [refused, refused_status] = sync(https, false);
  EXPECT_NE(refused_status, 0);
  EXPECT_TRUE(refused.starts_with("duskharbor-sync: manifest.txt: other: ")) << refused;
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/a.MPQ"));
  // Trusted through the system's bundle: the whole run over https.
  auto [output, status] = sync(https, true);
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(get_file(dir / "Data/a.MPQ") == std::string(100000, 'a'));
  // A redirect down to plain http is refused.
  auto [downgrade, downgrade_status] = sync(https + "to-plain/", true);
  EXPECT_NE(downgrade_status, 0);
  EXPECT_EQ(downgrade, "duskharbor-sync: manifest.txt: redirect from https to plain http refused\n");
}
