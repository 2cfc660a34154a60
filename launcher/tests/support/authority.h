// A test certificate authority for https tests: made with openssl, trusted only by programs run in a
// private mount namespace that binds it over the system's bundle (the tests run as root); the machine's
// own trust store is never touched.
#pragma once
#include <string>
#include <utility>

#include "support/temp_folder.h"

// Output (with standard error) and exit status of a shell command.
std::pair<std::string, int> shell(const std::string& command);

struct TestAuthority {
  TestAuthority();
  TempFolder folder;
  // For serve.sh's DUSKHARBOR_TLS: the certificate for 127.0.0.1 and its key.
  std::string tls() const;
  // The command run with the authority as the system's only trusted one.
  std::string trusted(const std::string& command) const;
  // Whether this machine lets a test make a mount namespace.
  static bool possible();
};
