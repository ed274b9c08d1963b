#pragma once

#include "core/favorites/playlistfile.h"

#include <QString>

namespace tonebird {

// Reads at most `maxBytes` + 1 bytes of the file at `path`. It is opened
// without waiting (a FIFO with no writer, a device, a terminal would hold the
// program up) and read only when it is a regular file.
FileRead readRegularFile(const QString &path, qint64 maxBytes);

// What is at `path`, found without waiting for anything: nothing, a regular
// file, something else (a FIFO, a device, a folder), or what cannot be
// opened (`why` says why).
enum class FileKind { Missing, Regular, Other, Unreadable };
FileKind regularFileKind(const QString &path, QString *why = nullptr);

} // namespace tonebird
