#pragma once

#include "app/start.h"

namespace tonebird {

// The whole program (the player process): its command line, the refusal to
// run as root without --no-sandbox, one player per user, the player's side
// and the window process that draws its window, and the event loop.
int runProgram(int argc, char **argv);

} // namespace tonebird
