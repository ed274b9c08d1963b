#pragma once

#include "app/start.h"

namespace tonebird {

// The start of a process that shows pages: the page engine's settings, then
// the start every process shares.
std::unique_ptr<QApplication> startPageApplication(int &argc, char **argv, StartOptions options = {});

// The window process: the skinned window, its page view and the add
// dialog, drawn for the player process across the link it inherited.
int runWindowProcess(int argc, char **argv);

} // namespace tonebird
