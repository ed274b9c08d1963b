// The media engine's rules, without the engine: what one load may open, when
// a dropped station is opened again and when it has failed, which of the
// engine's words name a failure, and how a stream's title bytes are read.

#include "core/engine/failurenaming.h"
#include "core/engine/loadbudget.h"
#include "core/engine/reconnectladder.h"
#include "core/engine/streamtitle.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <variant>
#include <vector>

namespace tonebird {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

// ------------------------------------------------------------ load budget

TEST(LoadBudget, BoundsTheAddressesAndTheDepthOfOneLoad)
{
    struct Case {
        const char *name;
        std::vector<int> depths; // of the addresses opened, in order
        int refusedAt;           // index of the first refused, -1: none
        const char *why;
    };
    const Case cases[] = {
        {"the station alone", {0}, -1, ""},
        {"a playlist and four entries", {0, 1, 1, 1, 1}, -1, ""},
        {"a sixth address", {0, 1, 1, 1, 1, 1}, 5, "more than 5 addresses"},
        {"a playlist in a playlist", {0, 1, 2}, -1, ""},
        {"three playlists deep", {0, 1, 2, 3}, 3, "nested more than 2 deep"},
        {"too deep at once", {3}, 0, "nested more than 2 deep"},
    };
    for (const Case &c : cases) {
        LoadBudget budget;
        int refusedAt = -1;
        QString why;
        for (std::size_t i = 0; i < c.depths.size() && refusedAt < 0; ++i) {
            why = budget.open(c.depths[i]);
            if (!why.isEmpty())
                refusedAt = static_cast<int>(i);
        }
        EXPECT_EQ(refusedAt, c.refusedAt) << c.name;
        EXPECT_TRUE(why.contains(QLatin1StringView(c.why))) << c.name << ": " << why.toStdString();
    }
}

TEST(LoadBudget, EveryLoadHasItsOwn)
{
    LoadBudget budget;
    for (int i = 0; i < LoadBudget::kMaxOpened; ++i)
        EXPECT_EQ(budget.open(1), QString());
    EXPECT_NE(budget.open(1), QString());
    budget.reset();
    EXPECT_EQ(budget.open(0), QString());
    EXPECT_EQ(budget.opened(), 1);
}

// ----------------------------------------------------------- reconnect ladder

// What happens to the station, and when (seconds since it was first played).
struct Drop {
    int at;
};
struct Plays {
    int at;
};
struct Replayed {}; // the user plays it again
using Happening = std::variant<Drop, Plays, Replayed>;

// The pauses the ladder gives at each drop, in seconds; -1 where it says
// the station has failed.
std::vector<int> pausesFor(ReconnectLadder &ladder, const std::vector<Happening> &happenings)
{
    std::vector<int> pauses;
    for (const Happening &h : happenings) {
        if (const auto *drop = std::get_if<Drop>(&h)) {
            const auto pause = ladder.next(seconds(drop->at));
            pauses.push_back(pause ? static_cast<int>(std::chrono::duration_cast<seconds>(*pause).count()) : -1);
        } else if (std::holds_alternative<Plays>(h)) {
            ladder.played();
        } else {
            ladder.reset();
        }
    }
    return pauses;
}

// A station that plays `playing` seconds after each reconnect and then drops
// (or stalls, and is given up `stalled` seconds later), until the ladder
// says it has failed or `drops` drops have passed.
std::vector<Happening> keepsDying(int playing, int stalled, int drops)
{
    const std::vector<int> standard{1, 2, 4, 8, 16, 30, 30, 30};
    std::vector<Happening> out;
    // The pauses are those the standard ladder gives when it climbs each
    // time; the test checks that it does.
    int t = 0;
    for (int i = 0; i < drops; ++i) {
        t += playing + stalled;
        out.push_back(Drop{t});
        if (i < static_cast<int>(standard.size())) {
            t += standard[static_cast<std::size_t>(i)];
            out.push_back(Plays{t});
        }
    }
    return out;
}

TEST(ReconnectLadder, StandardStepsTable)
{
    struct Case {
        const char *name;
        std::vector<Happening> happenings;
        std::vector<int> pauses;
    };
    const Case cases[] = {
        // Each attempt fails at once: about two minutes, as ever.
        {"a station that stays away",
         {Drop{0}, Drop{1}, Drop{3}, Drop{7}, Drop{15}, Drop{31}, Drop{61}, Drop{91}, Drop{121}},
         {1, 2, 4, 8, 16, 30, 30, 30, -1}},
        // Plays six seconds, then a byte a second: given up 30 s later.
        {"a station that plays a few seconds and stalls again", keepsDying(6, 30, 9),
         {1, 2, 4, 8, 16, 30, 30, 30, -1}},
        {"a station that plays a few seconds and drops again", keepsDying(3, 0, 9),
         {1, 2, 4, 8, 16, 30, 30, 30, -1}},
        // A drop now and then: the first pause each time, for ever.
        {"a station that drops every quarter of an hour",
         {Drop{0}, Plays{1}, Drop{900}, Plays{901}, Drop{1800}, Plays{1801}, Drop{2700}, Plays{2701}, Drop{3600},
          Plays{3601}, Drop{4500}, Plays{4501}, Drop{5400}, Plays{5401}, Drop{6300}, Plays{6301}, Drop{7200}},
         {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Old reconnects leave the window: the ladder comes down again.
        {"a station that dropped twice and then played for minutes",
         {Drop{0}, Plays{1}, Drop{10}, Plays{12}, Drop{300}, Plays{304}, Drop{650}},
         {1, 2, 4, 2}},
        // The user's play starts everything over.
        {"played again by the user",
         {Drop{0}, Drop{1}, Drop{3}, Drop{7}, Replayed{}, Drop{8}, Drop{9}},
         {1, 2, 4, 8, 1, 2}},
    };
    for (const Case &c : cases) {
        ReconnectLadder ladder;
        EXPECT_EQ(pausesFor(ladder, c.happenings), c.pauses) << c.name;
    }
}

TEST(ReconnectLadder, ShortenedStepsFailAsSoonAndStartOverAfterTheFailure)
{
    ReconnectLadder ladder({{10ms, 20ms}, 1s});
    EXPECT_EQ(ladder.next(0ms), 10ms);
    ladder.played();
    EXPECT_EQ(ladder.next(100ms), 20ms);
    ladder.played();
    EXPECT_EQ(ladder.recentReconnects(200ms), 2);
    EXPECT_EQ(ladder.next(200ms), std::nullopt);
    // A failure ends the station; whatever plays next climbs from the start.
    EXPECT_EQ(ladder.next(300ms), 10ms);
    // A second later the reconnects of before are forgotten.
    ladder.played();
    EXPECT_EQ(ladder.next(1300ms), 10ms);
    EXPECT_EQ(ladder.attemptsInARow(), 1);

    ReconnectLadder none({{}, 1s});
    EXPECT_EQ(none.next(0ms), std::nullopt);
}

TEST(ReconnectLadder, TestsOfTheWholeProgramMayShortenEveryPause)
{
    const ReconnectSteps standard = ReconnectSteps::standard();
    const std::pair<const char *, milliseconds> cases[] = {
        {"200", 200ms}, {"10", 10ms}, {"1000", 1000ms},
        // Out of bounds or not a number: the standard steps.
        {"9", 0ms}, {"1001", 0ms}, {"-5", 0ms}, {"soon", 0ms}, {"", 0ms},
    };
    for (const auto &[value, pause] : cases) {
        qputenv("TONEBIRD_RECONNECT_PAUSE_MS", value);
        const ReconnectSteps steps = ReconnectSteps::fromEnvironment();
        EXPECT_EQ(steps.window, standard.window) << value;
        if (pause == 0ms)
            EXPECT_EQ(steps.pauses, standard.pauses) << value;
        else
            EXPECT_EQ(steps.pauses, std::vector<milliseconds>(standard.pauses.size(), pause)) << value;
    }
    qunsetenv("TONEBIRD_RECONNECT_PAUSE_MS");
}

// ------------------------------------------------------------- failure naming

struct Line {
    const char16_t *module;
    const char16_t *text;
    bool loadRunning;
};
struct Ended {
    const char16_t *error;
};
struct Decided {
    FailureCause cause;
    const char16_t *detail;
};
struct RanFor {
    milliseconds time;
};
using Said = std::variant<Line, Ended, Decided, RanFor>;

TEST(FailureNaming, WhatTheUserIsToldTable)
{
    struct Case {
        const char *name;
        std::vector<Said> said;
        FailureCause cause;
        const char16_t *detail; // contained in the detail
    };
    const Case cases[] = {
        {"nothing said", {}, FailureCause::Unknown, u""},
        {"only the end's words", {Ended{u"loading failed"}}, FailureCause::Unknown, u"loading failed"},
        {"the log over the end's words",
         {Line{u"ffmpeg", u"tcp: Connection refused", true}, Ended{u"loading failed"}}, FailureCause::Refused,
         u"Connection refused"},
        {"the last line while the load ran",
         {Line{u"ffmpeg", u"tcp: Connection refused", true}, Line{u"stream", u"HTTP error 503 Service Unavailable", true},
          Ended{u"loading failed"}},
         FailureCause::HttpError, u"HTTP 503 Service Unavailable"},
        {"the first line after the load failed",
         {Ended{u"loading failed"}, Line{u"ffmpeg", u"HTTP error 404 Not Found", false},
          Line{u"ffmpeg", u"Connection refused", false}},
         FailureCause::HttpError, u"HTTP 404"},
        {"the player's verdict over later lines",
         {Decided{FailureCause::TimedOut, u"no sound within 3 s"}, Ended{u"no sound within 3 s"},
          Line{u"ffmpeg", u"Connection refused", false}},
         FailureCause::TimedOut, u"no sound within 3 s"},
        {"the output's lines are not the station's",
         {Line{u"ao/pulse", u"Connection refused", true}, Ended{u"loading failed"}}, FailureCause::Unknown,
         u"loading failed"},
        {"the output's lines say why there was no output",
         {Line{u"ao/pulse", u"pa_context_connect() failed: Connection refused", true},
          Ended{u"audio output initialization failed"}},
         FailureCause::NoSoundDevice, u"pa_context_connect"},
        {"nothing recognised in what came quickly",
         {Line{u"cplayer", u"Failed to recognize file format.", true}, Ended{u"unrecognized file format"},
          RanFor{2s}},
         FailureCause::NoAudio, u"recognize"},
        {"nothing recognised after the network timeout: nothing came",
         {Line{u"cplayer", u"Failed to recognize file format.", true}, Ended{u"unrecognized file format"},
          RanFor{kNetworkTimeout}},
         FailureCause::TimedOut, u"no data within 10 s"},
    };
    for (const Case &c : cases) {
        FailureNaming naming;
        for (const Said &s : c.said) {
            if (const auto *line = std::get_if<Line>(&s))
                naming.engineLine(QStringView(line->module), QStringView(line->text), line->loadRunning);
            else if (const auto *ended = std::get_if<Ended>(&s))
                naming.ended(QStringView(ended->error));
            else if (const auto *decided = std::get_if<Decided>(&s))
                naming.decide({decided->cause, QString::fromUtf16(decided->detail)});
            else
                naming.failedAfter(std::get<RanFor>(s).time);
        }
        const FailureReason shown = naming.shown();
        EXPECT_EQ(shown.cause, c.cause) << c.name << ": " << shown.detail.toStdString();
        EXPECT_TRUE(shown.detail.contains(QString::fromUtf16(c.detail))) << c.name << ": " << shown.detail.toStdString();
    }
}

TEST(FailureNaming, ANewLoadForgetsTheLast)
{
    FailureNaming naming;
    naming.engineLine(u"ao/alsa", u"cannot open device", true);
    naming.decide({FailureCause::TimedOut, QStringLiteral("no sound within 30 s")});
    naming.clear();
    naming.ended(u"loading failed");
    EXPECT_EQ(naming.shown().cause, FailureCause::Unknown);
    EXPECT_EQ(naming.outputDetail(), QString());
    // Hostile words are one bounded line.
    naming.clear();
    naming.ended(QString(100000, u'x') + QStringLiteral("\nConnection refused"));
    EXPECT_LE(naming.shown().detail.size(), 300);
    EXPECT_FALSE(naming.shown().detail.contains(u'\n'));
}

// --------------------------------------------------------------- stream titles

TEST(StreamTitle, IsBoundedAtAWholeCharacter)
{
    const QString emoji = QStringLiteral("\U0001F3B5");
    struct Case {
        const char *name;
        QByteArray sent;
        QString shown;
    };
    QStringEncoder gb("GB18030");
    const Case cases[] = {
        {"at the bound", QString(kMaxStreamTitleLength, u'a').toUtf8(), QString(kMaxStreamTitleLength, u'a')},
        {"beyond the bound", QString(kMaxStreamTitleLength + 44, u'长').toUtf8(), QString(kMaxStreamTitleLength, u'长')},
        {"a pair across the bound", (QString(kMaxStreamTitleLength - 1, u'a') + emoji).toUtf8(),
         QString(kMaxStreamTitleLength - 1, u'a')},
        {"a pair before the bound", (QString(kMaxStreamTitleLength - 2, u'a') + emoji + u'b').toUtf8(),
         QString(kMaxStreamTitleLength - 2, u'a') + emoji},
        {"GB18030 beyond the bound", QByteArray(gb.encode(QString(kMaxStreamTitleLength + 1, u'晴'))),
         QString(kMaxStreamTitleLength, u'晴')},
        {"nothing", QByteArray(), QString()},
        {"only controls", QByteArray("\x01\x02\t\n"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeStreamTitle(c.sent), c.shown) << c.name;

    // A hostile megabyte, neither UTF-8 nor GB18030: bounded all the same.
    EXPECT_LE(decodeStreamTitle(QByteArray(1 << 20, '\xFF')).size(), kMaxStreamTitleLength);
}

} // namespace
} // namespace tonebird
