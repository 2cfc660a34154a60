// Starting the game through "Play.bat" and watching it until it ends.
#pragma once
#include <filesystem>
#include <functional>

#include "main/shared.h"
#include "shell/gui_context.h"

// Receives each phase the game's start and end call for, on whichever thread they happen.
using PhaseReport = std::function<void(Phase)>;

// Starts "Play.bat" in the install folder with DUSKHARBOR_LAUNCHER=1 and minimises the window; a thread of
// its own waits for the game, restores the window and reports how it ended.
void play_game(const std::filesystem::path& dir, const Gui& gui, const PhaseReport& report);
