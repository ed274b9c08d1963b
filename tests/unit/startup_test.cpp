// Start-up: the load step, the ticker and the data folder.

#include "core/panel/startup.h"
#include "tests/support/fakes.h"
#include "core/favorites/datafolder.h"
#include "tests/unit/testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tonebird {
namespace {

using testing::readBytes;
using testing::writeBytes;

// The state is seeded with a non-start value in every field the load step touches, so each
// expectation shows that applyLoadStep overwrote the field rather than leaving a default in place.
TEST(LoadStep, SetsTheStartValues)
{
    MainState state;
    state.curUrl = QStringLiteral("mms://old");
    state.shoutinging = QStringLiteral("old name");
    state.zhuangtai = QStringLiteral("播放中");
    state.bofangshijian = QStringLiteral("01:02");
    state.playVisible = false;
    state.stopVisible = true;
    state.vomWidth = 5;
    state.jiazai = QStringLiteral("10");
    FakeMediaPlayer player;

    applyLoadStep(state, player, QStringLiteral("http://radio.example"));

    EXPECT_TRUE(state.curUrl.isEmpty());
    EXPECT_EQ(state.barFull, 1980);
    // The expected 1386 is 70% of the 1980 full width, and 70 is also the player volume checked on
    // the next line.
    EXPECT_EQ(state.vomWidth, 1386.0f);
    EXPECT_EQ(player.volume(), 70);
    EXPECT_TRUE(state.shoutinging.isEmpty());
    EXPECT_TRUE(state.zhuangtai.isEmpty());
    EXPECT_TRUE(state.bofangshijian.isEmpty());
    // jiazai is left at "1", and the ticker test below counts up from there.
    EXPECT_EQ(state.jiazai, QStringLiteral("1"));
    EXPECT_TRUE(state.playVisible);
    EXPECT_FALSE(state.stopVisible);
    // The home address is the given site root with "/mini/v2012/tonebird_2012.html" appended.
    EXPECT_EQ(state.homeUrl, QStringLiteral("http://radio.example/mini/v2012/tonebird_2012.html"));
    // The load step sets the volume but must not start playback.
    EXPECT_FALSE(player.calls.contains(QStringLiteral("play")));
}

// Each startupTick call moves jiazai on by one and returns the action for the new count; only
// counts 3, 4 and 10 do anything.
TEST(StartupTicker, ActsOnCountsThreeFourAndTen)
{
    MainState state;
    FakeMediaPlayer player;
    // The load step runs first so that the ticker counts from the "1" it leaves in jiazai.
    applyLoadStep(state, player, QStringLiteral("http://radio.example"));

    const TickAction expected[] = {
        TickAction::Nothing,        // 2
        TickAction::LoadCatalogue,  // 3
        TickAction::ShowPage,       // 4
        TickAction::Nothing,        // 5
        TickAction::Nothing,        // 6
        TickAction::Nothing,        // 7
        TickAction::Nothing,        // 8
        TickAction::Nothing,        // 9
        TickAction::MakeDataFolder, // 10
    };
    // count mirrors jiazai: the first tick makes it 2 (Nothing), the second 3 (LoadCatalogue), the
    // third 4 (ShowPage), and the ninth 10 (MakeDataFolder).
    int count = 1;
    for (const TickAction action : expected) {
        ++count;
        EXPECT_EQ(startupTick(state), action) << "count " << count;
        EXPECT_EQ(state.jiazai, QString::number(count));
    }
}

// Each test gets its own temporary directory, removed with the fixture, and at() builds paths
// inside it so no real data folder is touched.
class CreateFolder : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

TEST_F(CreateFolder, MakesAMissingFolder)
{
    const QString path = at("Tonebird");
    QString error;
    // The error out-parameter is passed here only to check that it stays empty on success.
    EXPECT_EQ(createFolderIfMissing(path, &error), FolderStep::Created);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(CreateFolder, LeavesAnExistingFolderAlone)
{
    const QString path = at("Tonebird");
    ASSERT_TRUE(QDir().mkpath(path));
    // A file inside the existing folder shows that the call neither recreates the folder nor
    // empties it.
    writeBytes(path + QStringLiteral("/myradio_2012.htm"), "kept");
    EXPECT_EQ(createFolderIfMissing(path), FolderStep::AlreadyThere);
    EXPECT_EQ(readBytes(path + QStringLiteral("/myradio_2012.htm")), QByteArray("kept"));
}

TEST_F(CreateFolder, AFileOfThatNameCountsAsThere)
{
    const QString path = at("Tonebird");
    // A regular file at the path is still reported as AlreadyThere and left as it is, so the call
    // checks only that something exists, not its kind.
    writeBytes(path, "not a folder");
    EXPECT_EQ(createFolderIfMissing(path), FolderStep::AlreadyThere);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(readBytes(path), QByteArray("not a folder"));
}

// A regular file in the way of the parent stops even the super-user.
TEST_F(CreateFolder, ReportsAFolderThatCannotBeMade)
{
    writeBytes(at("share"), "a file");
    const QString path = at("share") + QStringLiteral("/Tonebird");
    QString error;
    EXPECT_EQ(createFolderIfMissing(path, &error), FolderStep::Failed);
    // The failure text must hold both the fixed Chinese message and the full path, so the user can
    // see which folder could not be made.
    EXPECT_TRUE(error.contains(QStringLiteral("无法创建数据文件夹"))) << error.toStdString();
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace tonebird
