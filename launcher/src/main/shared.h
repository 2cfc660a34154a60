// Shared by the launcher core and the update engine, which includes nothing else of main/.
// The launcher's state machine and the part of the state that worker threads write and the UI reads.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "main/lang/said.h"
#include "main/locked.h"

enum class PhaseKind { Checking, Updating, Ready, Offline, Failed, Playing };

struct Phase {
  PhaseKind kind = PhaseKind::Checking;
  std::string message;  // only Offline and Failed carry one; in English
  Said said;            // the message as the screen says it in the player's language

  static Phase checking() { return {PhaseKind::Checking, {}, {}}; }
  static Phase updating() { return {PhaseKind::Updating, {}, {}}; }
  static Phase ready() { return {PhaseKind::Ready, {}, {}}; }
  static Phase playing() { return {PhaseKind::Playing, {}, {}}; }
  // A message shown as it comes.
  static Phase offline(std::string message) { return {PhaseKind::Offline, message, as_is(message)}; }
  static Phase failed(std::string message) { return {PhaseKind::Failed, message, as_is(message)}; }
  static Phase offline(Said said) { return {PhaseKind::Offline, english(said), std::move(said)}; }
  static Phase failed(Said said) { return {PhaseKind::Failed, english(said), std::move(said)}; }
  // The same phase says the same: the message's English text tells.
  bool operator==(const Phase& other) const { return kind == other.kind && message == other.message; }
};

struct Shared {
  // Read by the UI without a lock, each on its own; readers tolerate values from slightly different moments.
  std::atomic<std::uint64_t> files_done{0};
  std::atomic<std::uint64_t> files_total{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> bytes_total{0};
  Locked<Phase> phase{Phase::checking()};  // written only through App::set_phase
  Locked<std::string> build;
  Locked<std::string> notes;
  // The last check's requests, one line each, for the details the player can copy.
  Locked<std::string> check_steps;
};
