#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tonebird {

// An option of the media engine, by its name.
struct EngineOption {
    const char *name;
    QByteArray value;
};

// Options set before the engine starts. It never reads the user's
// configuration, runs no scripts, opens no window or terminal, never shows
// video and opens only network sources.
QList<EngineOption> engineOptions();

// The demuxer's options for a load of `url` (which protocols what the
// stream refers to may use).
QByteArray demuxerOptions(const QString &url);

} // namespace tonebird
