#pragma once

// The program's command line: read before any window system is touched, so
// that --help and --version work over SSH with no display.

#include "core/panel/remotecommand.h"

#include <QString>

#include <optional>

namespace tonebird {

struct CommandLine
{
    // Run the page engine without its sandbox (the engine refuses to run as
    // root with it).
    bool noSandbox = false;
    // Print the song history and end, with no display.
    bool history = false;
    // A command for the running player (--play-pause, --stop, --volume-up,
    // --volume-down, --record, --sleep, --show); none means start.
    std::optional<RemoteRequest> remote;
    // --import-favorites FILE / --export-favorites FILE: done on the
    // favorites page with no player and no display.
    QString importFavorites;
    QString exportFavorites;
    // The one argument that is no option: a radio address, or an M3U, M3U8
    // or PLS file (a path or a file: URL) whose first station plays; null
    // when none was given. Checked by stationToOpen, not here.
    QString open;
};

// Reads the options in argv. Returns the exit code when the program must end
// now: 0 after --help or --version (printed on stdout), 2 after an unknown
// option, or a second argument besides the one to open (told on stderr). Otherwise returns nullopt and
// fills `out`.
//
// Creates and destroys a QCoreApplication of its own: call it before the
// program's QApplication exists. Qt's own window-system options (-platform,
// -style, -display, ...) and everything after --webEngineArgs are let through
// for the application object and the page engine to read.
std::optional<int> parseCommandLine(int argc, char **argv, CommandLine &out);

} // namespace tonebird
