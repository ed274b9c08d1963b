#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tonebird {

// What a later start asks of the running player over the single-instance
// socket, one line each.
enum class RemoteCommand {
    Show,       // bring the window back
    PlayPause,  // stop while active, else play
    Stop,       // as the stop button
    VolumeUp,   // as the + button
    VolumeDown, // as the - button
    Record,     // start recording, or stop it
    Sleep,      // stop after `minutes` (0: cancel the sleep timer)
    Next,       // the next favorite
    Previous,   // the favorite before
};

struct RemoteRequest {
    RemoteCommand command = RemoteCommand::Show;
    int minutes = 0; // Sleep only

    bool operator==(const RemoteRequest &) const = default;
};

// The longest sleep a request may ask for: a day.
inline constexpr int kMaxSleepMinutes = 24 * 60;

// The line that carries `request`, without its line break.
QByteArray requestLine(const RemoteRequest &request);
// The request a line carries; nullopt for anything else (an unknown word, a
// stray or missing argument, minutes out of range).
std::optional<RemoteRequest> parseRequestLine(QByteArrayView line);
// Minutes as the command line gives them: whole, 0 to kMaxSleepMinutes.
std::optional<int> parseSleepMinutes(QByteArrayView text);

} // namespace tonebird
