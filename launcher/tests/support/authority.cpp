/*
 * Builds shell command lines and runs them to give a test its own certificate authority. The
 * constructor makes the keys and certificates in the object's folder with openssl, and tls() and
 * trusted() then only return text naming those files, so the object has to outlive the programs
 * started with that text.
 */
#include "support/authority.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {
std::string quote(const std::string& word) { return "'" + word + "'"; }
}  // namespace

std::pair<std::string, int> shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  // The status is the last command's exit code, or -1 when the shell did not exit normally, for
  // instance when a signal ended it.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TestAuthority::TestAuthority() {
  auto at = [&](const char* name) { return quote((folder / name).string()); };
  // The steps are joined with && because each needs the files of the one before, and so the first
  // failure becomes the status checked below.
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

std::string TestAuthority::tls() const {
  return (folder / "server.pem").string() + " " + (folder / "server.key").string();
}

std::string TestAuthority::trusted(const std::string& command) const {
  std::string inner =
      "mount --bind '" + (folder / "ca.pem").string() + "' /etc/ssl/certs/ca-certificates.crt && exec " + command;
  // One shell word: each quote inside is closed, escaped and reopened.
  std::string word = "'";
  for (char c : inner) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "unshare -m sh -c " + word + "'";
}

// Being root may not be enough, as in a restricted container, so a namespace is really made once.
bool TestAuthority::possible() { return geteuid() == 0 && shell("unshare -m true").second == 0; }
