// Shared by the launcher core and the update engine, which includes nothing else of main/.
// The launcher's state machine and the part of the state that worker threads write and the UI reads.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "main/locked.h"

enum class PhaseKind { Checking, Updating, Ready, Offline, Failed, Playing };

struct Phase {
  PhaseKind kind = PhaseKind::Checking;
  std::string message;  // only Offline and Failed carry one

  static Phase checking() { return {PhaseKind::Checking, {}}; }
  static Phase updating() { return {PhaseKind::Updating, {}}; }
  static Phase ready() { return {PhaseKind::Ready, {}}; }
  static Phase playing() { return {PhaseKind::Playing, {}}; }
  static Phase offline(std::string message) { return {PhaseKind::Offline, std::move(message)}; }
  static Phase failed(std::string message) { return {PhaseKind::Failed, std::move(message)}; }
  bool operator==(const Phase&) const = default;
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
