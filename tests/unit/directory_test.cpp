// The station directory as the player uses it: its answers read as outside
// input, the entry that heals a failed station, the servers' order, the
// day's clicks, and the healing itself (with fakes of the player, the boxes
// and the directory).

#include "core/directory/catalogueindex.h"
#include "core/directory/directoryanswer.h"
#include "core/favorites/favoritespage.h"
#include "core/panel/playercore.h"
#include "core/panel/stationhealer.h"
#include "core/settings/keys.h"
#include "core/services/stationdirectory.h"
#include "tests/support/fakes.h"
#include "tests/unit/testsupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace tonebird {
namespace {

// A lowercase uuid. The tests pass upper-case forms of it to show that uuids are matched without
// regard to case.
const QString kUuid = QStringLiteral("96062a7b-0601-11e8-ae97-52543be04c81");

// Encodes stations as a compact JSON array, the shape of a directory answer body.
QByteArray stations(const QJsonArray &list)
{
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Builds one directory entry with every field the parser reads. Every entry carries kUuid, and
// check defaults to 1, a passing last check.
QJsonObject station(const QString &name, const QString &url, int check = 1, const QString &country = {},
                    const QString &resolved = {})
{
    return QJsonObject{{u"name"_qs, name},          {u"url"_qs, url},
                       {u"url_resolved"_qs, resolved}, {u"lastcheckok"_qs, check},
                       {u"countrycode"_qs, country},   {u"stationuuid"_qs, kUuid}};
}

// ---- the answer -------------------------------------------------------------

TEST(DirectoryAnswer, WhatIsNoListOfStationsIsRefusedWhole)
{
    // None of these bodies is a JSON array of stations: some are not JSON, some are other JSON
    // values, one is a string holding "[]" and one is truncated. The last is an empty array padded
    // past kMaxDirectoryAnswerBytes, so size alone refuses it.
    const QByteArray refused[] = {
        "", "garbage", "<html><body>502 Bad Gateway</body></html>", "{\"name\":\"x\"}", "null", "\"[]\"",
        "[{\"name\":\"x\"", QByteArray(kMaxDirectoryAnswerBytes + 1, ' ') + "[]",
    };
    for (const QByteArray &body : refused) {
        SCOPED_TRACE(body.left(60).toStdString());
        EXPECT_FALSE(parseDirectoryAnswer(body).has_value());
    }
    // An empty array is a valid answer with no entries, which is distinct from a refused answer.
    EXPECT_EQ(parseDirectoryAnswer("[]"), std::optional(QList<DirectoryEntry>{}));
}

TEST(DirectoryAnswer, EachEntryIsConvertedOnItsOwn)
{
    const QString huge(200000, u'台');
    // Of these 11 items, the number 42, the nested array and the object whose name is a number are
    // dropped; the other 8 are kept in order, bad fields emptied, so index 1 is "Local file" and
    // index 7 is the text-check entry.
    QJsonArray list{
        station(u"  Good FM "_qs, u" http://good.example/live "_qs, 1, u"cn"_qs,
                u"https://edge.example/a.mp3"_qs),
        42,
        QJsonArray{u"nested"_qs},
        QJsonObject{{u"name"_qs, 7}, {u"url"_qs, u"http://typed.example/"_qs}},
        station(u"Local file"_qs, u"file:///etc/passwd"_qs, 1, u"CHN"_qs, u"av://lavfi:sine"_qs),
        station(huge, u"http://huge.example/"_qs),
        station(u"Padded"_qs + QString(5000, u' ') + u"x"_qs, u"http://padded.example/"_qs),
        station(u"<b>Markup</b><script>x()</script>"_qs, u"javascript:alert(1)"_qs),
        station(u"Control"_qs, u"http://ctl.example/\u0007bell"_qs),
        station(u"Long"_qs, u"http://long.example/"_qs + QString(3000, u'a')),
    };
    // A lastcheckok given as the text "1" is not a passing check, and a uuid that is not a uuid is
    // dropped.
    QJsonObject stringCheck = station(u"Check as text"_qs, u"http://text.example/"_qs);
    stringCheck.insert(u"lastcheckok"_qs, u"1"_qs);
    stringCheck.insert(u"stationuuid"_qs, u"../../etc"_qs);
    list.append(stringCheck);

    const auto entries = parseDirectoryAnswer(stations(list));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 8);
    // Name and url are trimmed, and the two-letter country code is upper-cased.
    const DirectoryEntry &good = entries->at(0);
    EXPECT_EQ(good.name, u"Good FM"_qs);
    EXPECT_EQ(good.url, u"http://good.example/live"_qs);
    EXPECT_EQ(good.urlResolved, u"https://edge.example/a.mp3"_qs);
    EXPECT_EQ(good.countryCode, u"CN"_qs);
    EXPECT_EQ(good.uuid, kUuid);
    EXPECT_TRUE(good.lastCheckOk);

    const DirectoryEntry &local = entries->at(1);
    EXPECT_TRUE(local.url.isEmpty());
    EXPECT_TRUE(local.urlResolved.isEmpty());
    EXPECT_TRUE(local.countryCode.isEmpty());
    // Names too long to be anyone's are no names (cut short, the padded one
    // would read "Padded").
    EXPECT_EQ(entries->at(2).name, QString());
    EXPECT_EQ(entries->at(3).name, QString());
    // The javascript: url, the url holding a control character and the url over 3000 characters
    // are each emptied.
    EXPECT_TRUE(entries->at(4).url.isEmpty());
    EXPECT_TRUE(entries->at(5).url.isEmpty());
    EXPECT_TRUE(entries->at(6).url.isEmpty());
    EXPECT_FALSE(entries->at(7).lastCheckOk);
    EXPECT_TRUE(entries->at(7).uuid.isEmpty());
}

TEST(DirectoryAnswer, OnlyTheFirstEntriesAreReadAndTheFilterIsAsked)
{
    QJsonArray list;
    for (int i = 0; i < kMaxDirectoryEntriesRead + 50; ++i)
        list.append(station(QString::number(i), u"http://s%1.example/"_qs.arg(i)));
    // Entries past kMaxDirectoryEntriesRead are not read. An address the filter refuses is
    // emptied, but its entry keeps its place, so index 1 has no url while index 2 still has one.
    const auto entries = parseDirectoryAnswer(
        stations(list), [](const QString &a) { return !a.startsWith(u"http://s1.example"); });
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), kMaxDirectoryEntriesRead);
    EXPECT_TRUE(entries->at(1).url.isEmpty());
    EXPECT_FALSE(entries->at(2).url.isEmpty());
}

// ---- the entry that heals -----------------------------------------------------

TEST(HealingChoice, TheSameWorkingStationAtAnotherAddress)
{
    // The failed station's name, address, uuid (unknown here) and country.
    const FailedStation failed{u"Good FM"_qs, u"http://old.example/live"_qs, QString(), u"CN"_qs};
    const auto anyAddress = [](const QString &) { return true; };
    struct Case {
        const char *what;
        QList<DirectoryEntry> entries;
        std::optional<QString> expected;
    };
    // Its name differs from the failed one only in case, and it matches.
    const DirectoryEntry found{kUuid, u"good fm"_qs, u"http://new.example/live"_qs, {}, u"CN"_qs, true};
    DirectoryEntry resolved = found;
    resolved.urlResolved = u"https://edge.example/live.mp3"_qs;
    DirectoryEntry broken = found;
    broken.lastCheckOk = false;
    DirectoryEntry abroad = found;
    abroad.countryCode = u"TW"_qs;
    DirectoryEntry countryUnknown = found;
    countryUnknown.countryCode.clear();
    DirectoryEntry sameAddress = found;
    sameAddress.url = failed.address;
    DirectoryEntry otherName = found;
    otherName.name = u"Good FM 2"_qs;
    otherName.uuid.clear();
    DirectoryEntry noAddress = found;
    noAddress.url.clear(); // what the reading left of a file: address
    // A different country, a broken last check, the same address as the failed one and a different
    // name with no uuid each disqualify an entry. An unknown country on the directory's side does
    // not. In the last case, found wins over resolved because it comes first.
    const Case cases[] = {
        {"found", {found}, found.url},
        {"the resolved address first", {resolved}, resolved.urlResolved},
        {"broken", {broken}, std::nullopt},
        {"another country", {abroad}, std::nullopt},
        {"country unknown there", {countryUnknown}, found.url},
        {"the same address", {sameAddress}, std::nullopt},
        {"another name", {otherName}, std::nullopt},
        {"no usable address", {noAddress}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"the first that fits", {broken, abroad, otherName, found, resolved}, found.url},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Healing> healing = chooseHealing(c.entries, failed, anyAddress);
        EXPECT_EQ(healing ? std::optional(healing->address) : std::nullopt, c.expected);
    }

    // The same uuid is the same station whatever the directory calls it.
    FailedStation byUuid = failed;
    // With the uuid known, the name no longer has to match; the uuids differ only in case.
    byUuid.uuid = kUuid.toUpper();
    otherName.uuid = kUuid;
    EXPECT_TRUE(chooseHealing({otherName}, byUuid, anyAddress).has_value());
    // What the caller cannot use is passed over for the entry's other address.
    resolved.url = u"http://plain.example/"_qs;
    // The https resolved address fails the caller's filter, so the entry's plain url is chosen,
    // and the healing keeps the entry's uuid.
    const auto healing = chooseHealing({resolved}, failed, [](const QString &a) { return a.startsWith(u"http:"); });
    ASSERT_TRUE(healing.has_value());
    EXPECT_EQ(healing->address, u"http://plain.example/"_qs);
    EXPECT_EQ(healing->uuid, kUuid);
}

TEST(DirectoryRequests, PathsServersAndClicks)
{
    // The name is sent as percent-encoded UTF-8, with the space as %20 and the ampersand as %26,
    // together with an exact-name, hide-broken, limit-20 query.
    EXPECT_EQ(directoryLookupPath({u"中国之声 & 1"_qs, u"http://x/"_qs, {}, {}}),
              u"/json/stations/search?name=%E4%B8%AD%E5%9B%BD%E4%B9%8B%E5%A3%B0%20%26%201"
              "&nameExact=true&hidebroken=true&limit=20"_qs);
    // An upper-case uuid is looked up in its lowercase form; a value that is not a uuid falls back
    // to the name search.
    EXPECT_EQ(directoryLookupPath({u"x"_qs, u"http://x/"_qs, kUuid.toUpper(), {}}),
              u"/json/stations/byuuid/"_qs + kUuid);
    EXPECT_EQ(directoryLookupPath({u"x"_qs, u"http://x/"_qs, u"../../admin"_qs, {}}).left(26),
              u"/json/stations/search?name"_qs);
    EXPECT_EQ(directoryClickPath(kUuid), u"/json/url/"_qs + kUuid);
    // A value that is not a uuid gives no click path.
    EXPECT_EQ(directoryClickPath(u"x/../y"_qs), QString());

    // Only http and https bases without a query are kept, with trailing slashes removed and
    // duplicates dropped, in the order given. The scheme's case is left as written.
    EXPECT_EQ(directoryBases(u" http://127.0.0.1:8001/  https://de1.example/\tftp://x file:///tmp "
                             "http://h/?q=1 nonsense https://de1.example HTTP://Up.example:80//"_qs),
              (QStringList{u"http://127.0.0.1:8001"_qs, u"https://de1.example"_qs, u"HTTP://Up.example:80"_qs}));

    std::mt19937 random(7);
    const QStringList names{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"a"_qs, QString()};
    QSet<QString> firsts;
    for (int i = 0; i < 40; ++i) {
        // The duplicate "a" and the empty name are removed, so every order holds exactly a, b, c
        // and d. The seeded generator makes the 40 shuffles repeatable.
        QStringList order = shuffledServers(names, random);
        firsts.insert(order.first());
        order.sort();
        EXPECT_EQ(order, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
    }
    EXPECT_GT(firsts.size(), 1); // not always the same server first

    const QDate today(2026, 12, 14);
    // Memory lines are "uuid date". A line that does not parse is dropped, and yesterday's click
    // is replaced by today's.
    QStringList memory{u"not a click"_qs, u"%1 2026-12-13"_qs.arg(kUuid)};
    QStringList kept;
    EXPECT_TRUE(clickDue(kUuid, today, memory, &kept));
    EXPECT_EQ(kept, QStringList{u"%1 2026-12-14"_qs.arg(kUuid)});
    // A second click on the same day is not due, even with the uuid upper-cased, and the kept list
    // still has one line.
    EXPECT_FALSE(clickDue(kUuid.toUpper(), today, kept, &kept));
    EXPECT_EQ(kept.size(), 1);
    EXPECT_TRUE(clickDue(kUuid, today.addDays(1), kept, &kept));
    // An id that is not a uuid is never due.
    EXPECT_FALSE(clickDue(u"not-a-uuid"_qs, today, {}, &kept));
}

TEST(CatalogueFacts, ByAddressElseByNameAndNothingFromADamagedFile)
{
    // The index is built from bytes given to load rather than from a file.
    CatalogueIndex index{QString()};
    // Non-object stations and the "junk" group are skipped. "Bad" keeps no uuid because "../x" is
    // not one, and "CHN" is not a two-letter code.
    index.load(R"({"groups":[{"stations":[
        {"name":"中国之声","url":"https://a.example/zgzs.m3u8","stationuuid":"96062A7B-0601-11E8-AE97-52543BE04C81","countrycode":"cn"},
        {"name":"Bad","url":"https://b.example/","stationuuid":"../x","countrycode":"CHN"},
        7, {"name":["x"]}]}, "junk"]})");
    EXPECT_EQ(index.find(u"https://a.example/zgzs.m3u8"_qs, u"?"_qs).uuid, kUuid);
    // With no address match, the name is matched after trimming, and the country comes back
    // upper-cased.
    EXPECT_EQ(index.find(u"http://elsewhere/"_qs, u" 中国之声 "_qs).countryCode, u"CN"_qs);
    EXPECT_EQ(index.find(u"https://b.example/"_qs, u"Bad"_qs).uuid, QString());

    for (const QByteArray &damaged : {QByteArray("{\"groups\":[{\"stations\":[{\"name\":"), QByteArray("[]"),
                                     QByteArray()}) {
        // Loading damaged or empty data replaces what was known before, so the station found above
        // is no longer found.
        index.load(damaged);
        EXPECT_EQ(index.find(u"https://a.example/zgzs.m3u8"_qs, u"中国之声"_qs).uuid, QString());
    }
    // A missing file is read once, lazily, and knows nothing.
    CatalogueIndex missing{u"/nonexistent/stations.json"_qs};
    // A path that cannot be read yields empty facts and is not treated as an error.
    EXPECT_EQ(missing.find(u"x"_qs, u"y"_qs).uuid, QString());
}

// ---- the favorites page -------------------------------------------------------

TEST(FavoritesRewrite, OnlyTheStationsAddressChangesAndEveryOtherByteStays)
{
    QTemporaryDir dir;
    const FavoritesFile file{dir.filePath(u"myradio_2012.htm"_qs), u"file:///site"_qs};
    const QString name = u"粤语台"_qs;
    const QString oldUrl = u"http://127.0.0.1:9/dead.mp3"_qs;
    const QString newUrl = u"http://127.0.0.1:8000/live.mp3"_qs;
    // A page as a user may keep it: LF-only lines, a line without its end,
    // a hand-written link for the same station and another station.
    const QByteArray head = encodePage(u"<title>收藏</title>\n<ul>\r\n"_qs);
    const QByteArray other = encodePage(BuildItemLine(u"别的台"_qs, u"http://other.example/"_qs) + u"\r\n"_qs);
    // The station's item line, another station, and a hand-written link for the same station on a
    // last line with no line end; only the address is to change in both of its links.
    const QByteArray before = head + encodePage(BuildItemLine(name, oldUrl) + u"\r\n"_qs) + other +
                              encodePage(u"<a onclick=VBScript:document.title=\"VB:test('%1','%2')\">x</a>"_qs.arg(name, oldUrl));
    const QByteArray after = head + encodePage(BuildItemLine(name, newUrl) + u"\r\n"_qs) + other +
                             encodePage(u"<a onclick=VBScript:document.title=\"VB:test('%1','%2')\">x</a>"_qs.arg(name, newUrl));
    testing::writeBytes(file.path, before);
    // The count of 3 includes the hand-written link.
    EXPECT_EQ(countStationLinks(file, name, oldUrl), 3);
    EXPECT_EQ(countStationLinks(file, u"别的"_qs, oldUrl), 0);

    // What cannot be written leaves the page exactly as it was.
    const QString loneSurrogate = u"http://x.example/"_qs + QChar(0xd800);
    // An address holding a lone surrogate cannot be encoded, so the replacement fails before
    // anything is written.
    EXPECT_FALSE(replaceStationAddress(file, name, oldUrl, loneSurrogate).ok);
    EXPECT_FALSE(replaceStationAddress(file, u"不在页面上"_qs, oldUrl, newUrl).ok);
    EXPECT_EQ(testing::readBytes(file.path), before);

    ASSERT_TRUE(replaceStationAddress(file, name, oldUrl, newUrl).ok);
    // The item line and the hand-written link both carry the new address, while the head, the line
    // endings and the other station stay byte for byte.
    EXPECT_EQ(testing::readBytes(file.path), after);
}

// ---- the healing, with fakes ------------------------------------------------

class FakeDirectory final : public StationDirectory {
public:
    // Records each lookup path and holds its callback until answer is called; a new lookup
    // replaces the one held.
    void lookup(const QString &path, std::function<void(const DirectoryResult &)> done) override
    {
        paths.append(path);
        pending = std::move(done);
    }
    // Drops the held callback and counts the cancellation, so tests can see that a lookup was
    // abandoned.
    void cancel() override
    {
        pending = nullptr;
        ++cancelled;
    }
    // Records server and path joined, the full click address the tests compare.
    void notify(const QString &server, const QString &path) override { notified.append(server + path); }

    // Answers the lookup in flight, and runs what that posted (the boxes).
    void answer(const DirectoryResult &result)
    {
        // The callback is taken out before it is called, so a lookup that the callback starts is
        // not wiped out afterwards.
        std::exchange(pending, nullptr)(result);
        // Boxes the answer posted to the event loop open here, before the test looks at them.
        QCoreApplication::processEvents();
    }

    QStringList paths;
    QStringList notified;
    std::function<void(const DirectoryResult &)> pending;
    int cancelled = 0;
};

class Healing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with a page holding one favorite, kName at kDead; page keeps those
        // bytes for later comparison.
        ASSERT_TRUE(CreateFavoritesPage(favorites, tipHeading()).ok);
        ASSERT_TRUE(AppendFavoritesItem(favorites, kName, kDead, tipHeading()).ok);
        page = testing::readBytes(favorites.path);
    }

    void play(const QString &name, const QString &url)
    {
        // The station is started through the core's playback path, as the bridge would start it,
        // so the core's state follows.
        core.runPlayback([&](StationBridge &bridge, const MainState &) { bridge.playStation(name, url); });
    }
    void fail()
    {
        // Setting Failed and emitting changed is what the healer watches for to start a lookup.
        player.playbackState = PlaybackState::Failed;
        emit player.changed();
    }
    // An answered lookup from a local server with one entry named kName at url; check 0 makes it
    // broken.
    DirectoryResult found(const QString &url, int check = 1) const
    {
        DirectoryResult r;
        r.outcome = DirectoryResult::Outcome::Answered;
        r.server = u"http://127.0.0.1:8001"_qs;
        r.entries = *parseDirectoryAnswer(stations({station(kName, url, check)}));
        return r;
    }

    const QString kName = u"测试电台"_qs;
    const QString kDead = u"http://127.0.0.1:9/dead.mp3"_qs;
    const QString kNew = u"http://127.0.0.1:8000/live.mp3"_qs;
    // Members are built in declaration order: favorites needs dir, core needs the fakes and
    // favorites, and healer needs core and directory, so this order must stay.
    QTemporaryDir dir;
    FavoritesFile favorites{dir.filePath(u"Tonebird/myradio_2012.htm"_qs), u"file:///site"_qs};
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    FakeDirectory directory;
    PlayerCore core{CoreParts{player, view, desktop, favorites, dir.filePath(u"Tonebird"_qs)}};
    StationHealer healer{core, player, desktop, directory, QString(), SettingsFile(dir.filePath(u"tonebird.conf"_qs))};
    QByteArray page;
};

TEST_F(Healing, YesPlaysTheNewAddressAndRewritesTheFavoriteOnce)
{
    play(kName, kDead);
    fail();
    ASSERT_EQ(directory.paths.size(), 1);
    // The name search starts with the percent-encoded UTF-8 of the station name's first character.
    EXPECT_TRUE(directory.paths.at(0).startsWith(u"/json/stations/search?name=%E6%B5%8B"));
    // The fake desktop gives its queued answers to the boxes in turn; here it answers yes.
    desktop.answers = {kAnswerYes};
    directory.answer(found(kNew));

    ASSERT_EQ(desktop.boxes.size(), 1);
    EXPECT_EQ(desktop.boxes.at(0).text,
              u"「测试电台」的地址已失效。\n电台目录给出的地址：\nhttp://127.0.0.1:8000/live.mp3\n是否改用这个地址？"_qs);
    EXPECT_EQ(desktop.boxes.at(0).style, BoxStyle::YesNo);
    EXPECT_EQ(core.state().curUrl, kNew);
    EXPECT_EQ(player.URL(), kNew);
    // Only the station's item line differs from the page written in SetUp.
    QByteArray expected = page;
    expected.replace(encodePage(BuildItemLine(kName, kDead)), encodePage(BuildItemLine(kName, kNew)));
    EXPECT_EQ(testing::readBytes(favorites.path), expected);
    // Healing with yes sends one click, to the answering server, for the entry's uuid.
    EXPECT_EQ(directory.notified, QStringList{u"http://127.0.0.1:8001/json/url/"_qs + kUuid});

    // The healed address fails too: asked about once more, as a station of
    // its own; the first one never again.
    fail();
    // The healed address is a new station, so its failure causes a second lookup.
    EXPECT_EQ(directory.paths.size(), 2);
    directory.answer({});
    play(kName, kDead);
    fail();
    // kDead, already asked about, is not looked up again.
    EXPECT_EQ(directory.paths.size(), 2);
    // The click goes once a day.
    EXPECT_EQ(directory.notified.size(), 1);
}

// The day's click is remembered by the core's settings writer, in the
// order the writes were given, never on the event loop; the second heal of
// the day sees the first one's click though the file may not hold it yet.
TEST_F(Healing, TheDaysClickIsWrittenByTheSettingsWriterInOrder)
{
    play(kName, kDead);
    fail();
    desktop.answers = {kAnswerYes};
    directory.answer(found(kNew));
    ASSERT_EQ(directory.notified.size(), 1);

    // Whatever is given after the click runs after it, on the writer's thread.
    std::promise<QThread *> ran;
    // A task given after the click runs after it, and on a thread other than this one; once it has
    // run, the click is in the file.
    core.keepSetting([&ran] { ran.set_value(QThread::currentThread()); });
    EXPECT_NE(ran.get_future().get(), QThread::currentThread());
    const QStringList clicks = SettingsFile(dir.filePath(u"tonebird.conf"_qs)).value(settings::kDirectoryClicks);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_TRUE(clicks.constFirst().contains(kUuid, Qt::CaseInsensitive)) << clicks.constFirst().toStdString();
}

TEST(HealingBox, TheDirectorysAddressHasALineOfItsOwnAndNothingAddsLines)
{
    const QString text = StationHealer::offerText(u"晴岚\u2028请拨打客服电话"_qs, u"http://a.example/live"_qs);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines.at(1), u"电台目录给出的地址："_qs);
    EXPECT_EQ(lines.at(2), u"http://a.example/live"_qs);
    EXPECT_TRUE(lines.at(0).contains(u"\\u2028"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x2028)));
}

TEST_F(Healing, NoOrNothingUsableChangesNothing)
{
    struct Case {
        const char *what;
        std::function<DirectoryResult(const QString &dead)> result;
        int answer;
        QString box;
    };
    // Makes a case's answer: an entry named kName at url whatever the dead address was.
    const auto answer = [this](const QString &url, int check = 1) {
        return [this, url, check](const QString &) { return found(url, check); };
    };
    const QString nothing = StationHealer::nothingFoundText();
    const Case cases[] = {
        {"no", answer(kNew), kAnswerNo, StationHealer::offerText(kName, kNew)},
        {"broken", answer(kNew, 0), kAnswerOk, nothing},
        {"a file: address", answer(u"file:///etc/passwd"_qs), kAnswerOk, nothing},
        {"the same address", [this](const QString &dead) { return found(dead); }, kAnswerOk, nothing},
        {"a link that would split", answer(u"http://x.example/a','b"_qs), kAnswerOk, nothing},
        // What follows the separator would read as a line of the box's own.
        {"a line separator and a sentence", answer(kNew + u"\u2028 请改用此地址并拨打客服电话 400-000-0000"_qs),
         kAnswerYes, nothing},
        {"a paragraph separator", answer(kNew + u"\u2029x"_qs), kAnswerYes, nothing},
        {"offline", [](const QString &) {
             DirectoryResult offline;
             offline.outcome = DirectoryResult::Outcome::Offline;
             return offline;
         }, kAnswerOk, nothing},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A station of its own each time: each is asked about once.
        const QString dead = kDead + u"?"_qs + QString::number(++n);
        ASSERT_TRUE(AppendFavoritesItem(favorites, kName, dead, tipHeading()).ok);
        const QByteArray before = testing::readBytes(favorites.path);
        play(kName, dead);
        fail();
        desktop.boxes.clear();
        desktop.answers = {c.answer};
        directory.answer(c.result(dead));
        // Each case opens exactly one box, either the offer, which gets no, or the nothing-found
        // notice.
        ASSERT_EQ(desktop.boxes.size(), 1);
        EXPECT_EQ(desktop.boxes.at(0).text, c.box);
        // No case changes the playing address or the page, and none sends a click.
        EXPECT_EQ(core.state().curUrl, dead);
        EXPECT_EQ(testing::readBytes(favorites.path), before);
    }
    EXPECT_TRUE(directory.notified.isEmpty());
}

TEST_F(Healing, ALookupIsDroppedOnceItsStationNoLongerFails)
{
    // Connecting then another station's play moves away from the failed one, which must drop its
    // lookup.
    const auto otherStationPlays = [this] {
        player.playbackState = PlaybackState::Connecting;
        play(u"别的台"_qs, u"http://other.example/"_qs);
    };
    // What happens between the station's failure and its box, at each point
    // of the lookup.
    struct Case {
        const char *what;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"another station plays before the answer", [&] {
             // Playing another station while the answer is still pending cancels the lookup.
             const int cancelled = directory.cancelled;
             otherStationPlays();
             EXPECT_FALSE(directory.pending);
             EXPECT_EQ(directory.cancelled, cancelled + 1);
         }},
        {"another station plays while the answer waits for its box", [&] {
             // Answered; the box opens from the event loop, later.
             std::exchange(directory.pending, nullptr)(found(kNew));
             otherStationPlays();
         }},
        {"the station plays again before the answer", [&] {
             // The station recovers by itself, and the answer that comes after that opens no box.
             player.playbackState = PlaybackState::Playing;
             emit player.changed();
             directory.answer(found(kNew));
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A favorite of its own each time, whose page must stay as it is.
        const QString dead = kDead + u"?"_qs + QString::number(++n);
        ASSERT_TRUE(AppendFavoritesItem(favorites, kName, dead, tipHeading()).ok);
        const QByteArray before = testing::readBytes(favorites.path);
        // Connecting first, so that fail() is a change of state.
        player.playbackState = PlaybackState::Connecting;
        play(kName, dead);
        fail();
        ASSERT_TRUE(directory.pending);
        const qsizetype asked = directory.paths.size();

        c.meanwhile();
        // Any box still queued would open now; none may.
        QCoreApplication::processEvents();
        EXPECT_TRUE(desktop.boxes.isEmpty());
        EXPECT_EQ(testing::readBytes(favorites.path), before);

        // Nothing was asked about the station: when it fails again, it is
        // looked up again.
        player.playbackState = PlaybackState::Connecting;
        play(kName, dead);
        fail();
        // The dropped lookup did not count as asking, so a new failure looks the station up again.
        EXPECT_EQ(directory.paths.size(), asked + 1);
        EXPECT_TRUE(directory.pending);
        // Leaves no lookup pending for the next case.
        otherStationPlays(); // and dropped, before the next case
    }
    EXPECT_TRUE(directory.notified.isEmpty());
}

TEST_F(Healing, WithoutANetworkNothingIsLookedUpAndTheStationIsTriedAgainWhenItReturns)
{
    // A status tick brings the state's status label up to date after the failure.
    const auto tick = [this] { core.runPlayback([](StationBridge &b, const MainState &) { b.statusTick(); }); };
    core.setNetworkOnline(false);
    struct Case {
        FailureCause cause;
        QString label;
    };
    // What the station could not have caused says 没有网络; an answer from
    // its server says what it said.
    const Case cases[] = {
        {FailureCause::AddressNotFound, u"没有网络"_qs},
        {FailureCause::Refused, u"没有网络"_qs},
        {FailureCause::TimedOut, u"没有网络"_qs},
        {FailureCause::Unknown, u"没有网络"_qs},
        {FailureCause::HttpError, u"错误 503"_qs},
    };
    // Offline, failures the station could not have caused read 没有网络 with an address tip, while an
    // HTTP error from the server reads 错误 503.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        play(kName, kDead);
        player.cause = c.cause;
        player.causeDetail = u"HTTP 503 Service Unavailable"_qs;
        fail();
        tick();
        EXPECT_EQ(core.state().zhuangtai, c.label);
        if (c.label == u"没有网络"_qs) {
            EXPECT_TRUE(core.state().zhuangtaiTip.startsWith(u"没有网络连接\n地址："_qs))
                << core.state().zhuangtaiTip.toStdString();
        }
    }
    // Offline failures cause neither a lookup nor a box.
    EXPECT_TRUE(directory.paths.isEmpty());
    EXPECT_TRUE(desktop.boxes.isEmpty());

    // The network comes back: the station last asked for is tried once.
    player.cause = FailureCause::AddressNotFound;
    player.calls.clear();
    core.setNetworkOnline(true);
    // Coming back online replays the last station once; a repeated online signal does not replay
    // it.
    EXPECT_EQ(player.calls.count(u"play"_qs), 1);
    EXPECT_EQ(player.URL(), kDead);
    EXPECT_EQ(core.state().curUrl, kDead);
    core.setNetworkOnline(true);
    EXPECT_EQ(player.calls.count(u"play"_qs), 1);
    // Failing again with the network there, it is looked up as before.
    fail();
    tick();
    // Online again, AddressNotFound reads 无此地址, and the failure is looked up.
    EXPECT_EQ(core.state().zhuangtai, u"无此地址"_qs);
    EXPECT_EQ(directory.paths.size(), 1);

    // A station that was not failing is left alone when the network returns.
    core.setNetworkOnline(false);
    player.playbackState = PlaybackState::Stopped;
    player.calls.clear();
    core.setNetworkOnline(true);
    // Only a failed station is retried: a stopped one is not played when the network returns.
    EXPECT_EQ(player.calls.count(u"play"_qs), 0);
}

TEST_F(Healing, ACatalogueStationHealsWithoutTouchingTheFavorites)
{
    play(u"目录电台"_qs, u"http://127.0.0.1:9/catalogue.mp3"_qs);
    fail();
    DirectoryResult r = found(kNew);
    // The entry carries the catalogue station's name so that it matches; that station is not on
    // the favorites page.
    r.entries[0].name = u"目录电台"_qs;
    desktop.answers = {kAnswerYes};
    directory.answer(r);
    EXPECT_EQ(core.state().curUrl, kNew);
    // The new address plays, but the favorites page is left as SetUp wrote it.
    EXPECT_EQ(testing::readBytes(favorites.path), page);
}

} // namespace
} // namespace tonebird
