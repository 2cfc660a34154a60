// https against nginx with a certificate from a test authority. The authority is trusted only inside a
// private mount namespace that binds it over the system's bundle; the machine's trust store is untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/server.h"

namespace {

std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Output and status of a shell command.
std::pair<std::string, int> shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

// A test authority and a certificate for 127.0.0.1 signed by it, made with openssl.
struct TestAuthority {
  TempFolder folder;
  TestAuthority() {
    auto at = [&](const char* name) { return quote(folder / name); };
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + at("ca.key") + " -out " + at("ca.pem") +
        " -days 2 -subj '/CN=Duskharbor Test Authority' && openssl req -newkey rsa:2048 -nodes -keyout " +
        at("server.key") + " -out " + at("server.csr") + " -subj '/CN=127.0.0.1' && printf " +
        "'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > " + at("ext") + " && openssl x509 -req -in " +
        at("server.csr") + " -CA " + at("ca.pem") + " -CAkey " + at("ca.key") + " -CAcreateserial -out " +
        at("server.pem") + " -days 2 -extfile " + at("ext");
    auto [output, status] = shell(command);
    EXPECT_EQ(status, 0) << output;
  }
  std::string tls() const { return (folder / "server.pem").string() + " " + (folder / "server.key").string(); }
};

TEST(Https, SyncTrustsTheSystemStoreAndRefusesADowngrade) {
  if (geteuid() != 0 || shell("unshare -m true").second != 0) GTEST_SKIP() << "needs root for a mount namespace";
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
    if (!trusted) return shell(run);
    return shell("unshare -m sh -c " + quote("mount --bind '" + (authority.folder / "ca.pem").string() +
                                             "' /etc/ssl/certs/ca-certificates.crt && exec " + run));
  };
  // Not trusted by the machine: refused, nothing placed.
  auto [refused, refused_status] = sync(https, false);
  EXPECT_NE(refused_status, 0);
  EXPECT_TRUE(refused.starts_with("duskharbor-sync: manifest.txt: other: ")) << refused;
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/a.MPQ"));
  // Trusted through the system's bundle: the whole run over https.
  auto [output, status] = sync(https, true);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(get_file(dir / "Data/a.MPQ"), std::string(100000, 'a'));
  // A redirect down to plain http is refused.
  auto [downgrade, downgrade_status] = sync(https + "to-plain/", true);
  EXPECT_NE(downgrade_status, 0);
  EXPECT_EQ(downgrade, "duskharbor-sync: manifest.txt: redirect from https to plain http refused\n");
}
