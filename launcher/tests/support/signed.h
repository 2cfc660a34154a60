// Signed servers for the tests: publications signed with the test keys (update/trust/keys), a list
// changed behind its signature, and a folder's whole content to show that a refusal changed nothing.
#pragma once
#include <filesystem>
#include <map>
#include <string>

inline const std::filesystem::path test_keys = DUSKHARBOR_TEST_KEYS;

// Every file below a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);
// Publishes the folder with "Play.bat" holding `play`, notes and a build text, signed by the operator's
// tool with the first test key.
void publish_signed(const std::filesystem::path& root, const std::string& play);
// Gives "Play.bat" another program and lists it with its right hash, beside the old signature.
void tamper(const std::filesystem::path& root);
