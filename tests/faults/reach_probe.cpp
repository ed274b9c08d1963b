// Plays one address with the real player and prints how it ended, for tests
// written in other languages: "playing", "failed CAUSE DETAIL" or "timeout".
// With --directory PATH it asks the station directory (TONEBIRD_DIRECTORY_URL)
// instead and prints "answered", then each entry's "ADDRESS RESOLVED-ADDRESS"
// as offered ("-" for one that counts as missing).

#include "platform/player/directoryclient.h"
#include "platform/player/mpvplayer.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// Maps each FailureCause enumerator to its own spelling for the "failed CAUSE DETAIL" line; a
// value outside the listed ones falls out of the switch and prints as "?".
const char *causeName(tonebird::FailureCause cause)
{
    using tonebird::FailureCause;
    switch (cause) {
    case FailureCause::None: return "None";
    case FailureCause::Unknown: return "Unknown";
    case FailureCause::AddressNotFound: return "AddressNotFound";
    case FailureCause::Refused: return "Refused";
    case FailureCause::TimedOut: return "TimedOut";
    case FailureCause::HttpError: return "HttpError";
    case FailureCause::NoAudio: return "NoAudio";
    case FailureCause::NoSoundDevice: return "NoSoundDevice";
    case FailureCause::NoNetwork: return "NoNetwork";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The directory path is taken only with exactly three arguments and "--directory" first; any
    // other argument count or first word goes on to the player path below.
    if (argc == 3 && qstrcmp(argv[1], "--directory") == 0) {
        tonebird::DirectoryClient directory({});
        // The callback ends the event loop through QCoreApplication::exit(0), so app.exec() below
        // returns 0 once the answer has been printed.
        directory.lookup(QString::fromLocal8Bit(argv[2]), [](const tonebird::DirectoryResult &result) {
            if (result.outcome != tonebird::DirectoryResult::Outcome::Answered) {
                std::printf("not answered\n");
            } else {
                std::printf("answered\n");
                // An empty address prints as "-", so each entry stays two space-separated fields:
                // an entry with url "x" and an empty urlResolved prints "x -".
                const auto shown = [](const QString &address) { return address.isEmpty() ? QByteArray("-") : address.toUtf8(); };
                for (const tonebird::DirectoryEntry &entry : result.entries)
                    std::printf("%s %s\n", shown(entry.url).constData(), shown(entry.urlResolved).constData());
            }
            // Flushing before exit hands the line to a test reading the pipe at once, rather than
            // when the buffer is emptied at process end.
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    // A wrong argument count returns 2 without starting the event loop.
    if (argc != 2) {
        std::fprintf(stderr, "usage: reach_probe ADDRESS\n");
        return 2;
    }
    tonebird::MpvPlayer player;
    // The 10-second tune-in limit is shorter than the 25-second fallback timer set below.
    player.setTuneInLimit(std::chrono::seconds(10));
    // told makes only the first outcome print: a later changed signal, or the timer firing after a
    // result, returns early.
    bool told = false;
    const auto tell = [&](const QByteArray &line) {
        if (told)
            return;
        told = true;
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
        // Stops playback before leaving; exit(0) only makes app.exec() return once control is back
        // in the event loop.
        player.stop();
        QCoreApplication::exit(0);
    };
    // Every changed signal rechecks the state; states other than Playing and Failed print nothing
    // and keep waiting.
    QObject::connect(&player, &tonebird::MediaPlayer::changed, &app, [&] {
        if (player.state() == tonebird::PlaybackState::Playing)
            tell("playing");
        else if (player.state() == tonebird::PlaybackState::Failed)
            tell(QByteArray("failed ") + causeName(player.failureCause()) + ' ' + player.failureDetail().toUtf8());
    });
    QTimer::singleShot(std::chrono::seconds(25), &app, [&] { tell("timeout"); });
    // The handlers are connected before setURL and play, so a state change emitted during these
    // calls is still seen.
    player.setURL(QString::fromLocal8Bit(argv[1]));
    player.play();
    return app.exec();
}
