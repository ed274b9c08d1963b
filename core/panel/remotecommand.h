#pragma once

#include "core/favorites/playlistfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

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
    Open,       // play `address`, named `name` (what the desktop opened)
    FavoritesChanged, // the favorites page was rewritten elsewhere (an older import)
    ImportFavorites,  // add `imported` to the favorites, as an import does
};

struct RemoteRequest {
    RemoteRequest() = default;
    RemoteRequest(RemoteCommand c, int m, QString a = {}, QString n = {})
        : command(c), minutes(m), address(std::move(a)), name(std::move(n))
    {
    }

    RemoteCommand command = RemoteCommand::Show;
    int minutes = 0; // Sleep only
    // Open only: a radio address, and a name that is the address or passes isOpenName.
    QString address;
    QString name;
    // ImportFavorites only: a playlist file's entries, as the later start
    // read them (its error unused).
    PlaylistRead imported;

    bool operator==(const RemoteRequest &) const = default;
};

// What the running player answers a request: why it could not be carried
// out, or, when it was, perhaps a line for the later start to print (where
// a recording went).
struct RemoteAnswer {
    RemoteAnswer(QString why = {}) : failure(std::move(why)) {} // NOLINT: a failure converts
    static RemoteAnswer done(QString note) { RemoteAnswer a; a.note = std::move(note); return a; }

    QString failure; // "" when carried out
    QString note;    // for the terminal, "" for nothing to say
};

// The longest sleep a request may ask for: a day.
inline constexpr int kMaxSleepMinutes = 24 * 60;

// The line that carries `request`, without its line break.
QByteArray requestLine(const RemoteRequest &request);
// The request a line carries; nullopt for anything else (an unknown word, a
// stray or missing argument, minutes out of range, an Open whose address is
// no radio address or whose name is none a station may carry).
std::optional<RemoteRequest> parseRequestLine(QByteArrayView line);
// The longest line a request takes: an Open's address and name, UTF-8 and
// percent-encoded, fit.
inline constexpr qsizetype kMaxRequestLine = 24 * 1024;
// An ImportFavorites line may be longer: the entries of the largest
// playlist an import reads fit.
inline constexpr qsizetype kMaxImportLine = 4 * 1024 * 1024;
inline constexpr char kImportWord[] = "import-favorites";
// The most lines too long to be an entry that a request may count.
inline constexpr int kMaxImportOverlong = 1024;
// Minutes as the command line gives them: whole, 0 to kMaxSleepMinutes.
std::optional<int> parseSleepMinutes(QByteArrayView text);

} // namespace tonebird
