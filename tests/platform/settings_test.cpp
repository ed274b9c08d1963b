// The one settings file: where it lives under the config home, its typed
// keys, and the keys of the file an older version kept elsewhere carried
// into it once.

#include "core/settings/keys.h"
#include "platform/player/paths.h"
#include "tests/unit/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tonebird {
namespace {

// $XDG_CONFIG_HOME in a folder of the test's own while it lives.
class ScopedConfigHome {
public:
    ScopedConfigHome() : m_before(qgetenv("XDG_CONFIG_HOME")), m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~ScopedConfigHome()
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_before);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes `text` to `relative`, making its folder.
    void write(const QString &relative, const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(file(relative)).absolutePath());
        QFile f(file(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
    bool m_had;
};

const QString kOlder = QStringLiteral("Tonebird/tonebird.conf");
const QString kNewer = QStringLiteral("tonebird/tonebird.conf");

TEST(SettingsFile, OneFileUnderTheConfigHome)
{
    const ScopedConfigHome home;
    EXPECT_EQ(settingsFilePath(), home.file(kNewer));
    EXPECT_EQ(olderSettingsFilePath(), home.file(kOlder));
    EXPECT_EQ(openSettings().path(), home.file(kNewer));
}

TEST(SettingsFile, TypedKeysReadTheirFallbackUntilSet)
{
    const ScopedConfigHome home;
    const SettingsFile file = openSettings();
    EXPECT_FALSE(file.value(settings::kSongNotifications));
    EXPECT_EQ(file.value(settings::kDirectoryClicks), QStringList());
    EXPECT_FALSE(QFile::exists(file.path())); // reading makes no file

    EXPECT_TRUE(file.setValue(settings::kSongNotifications, true));
    EXPECT_TRUE(file.setValue(settings::kDirectoryClicks, QStringList{u"a"_qs}));
    EXPECT_TRUE(file.setValue(settings::kDirectoryServers, u"http://127.0.0.1:1 http://127.0.0.1:2"_qs));
    const SettingsFile again(file.path());
    EXPECT_TRUE(again.value(settings::kSongNotifications));
    EXPECT_EQ(again.value(settings::kDirectoryClicks), QStringList{u"a"_qs});
    EXPECT_EQ(again.value(settings::kDirectoryServers), u"http://127.0.0.1:1 http://127.0.0.1:2"_qs);

    // No path: every value its fallback, nothing written anywhere.
    const SettingsFile none;
    EXPECT_TRUE(none.setValue(settings::kSongNotifications, true));
    EXPECT_FALSE(none.value(settings::kSongNotifications));
}

TEST(SettingsFile, TheOlderFilesKeysAreCarriedOverOnce)
{
    const ScopedConfigHome home;
    // Before the update: 歌曲通知 in the older file, the rest in the newer.
    home.write(kOlder, "[notifications]\nsongs=true\n[player]\nevenLoudness=false\n");
    home.write(kNewer, "[directory]\nservers=http://127.0.0.1:8/\n[player]\nevenLoudness=true\n");

    const SettingsFile file = openSettings();
    EXPECT_TRUE(file.value(settings::kSongNotifications));
    EXPECT_EQ(file.value(settings::kDirectoryServers), u"http://127.0.0.1:8/"_qs);
    EXPECT_TRUE(file.value(settings::kEvenLoudness)) << "a key both hold keeps the newer file's value";
    EXPECT_FALSE(QFileInfo::exists(home.file(kOlder)));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"Tonebird"_qs))) << "the emptied folder goes";

    // Once: what the user changes afterwards stays changed.
    ASSERT_TRUE(file.setValue(settings::kSongNotifications, false));
    EXPECT_FALSE(openSettings().value(settings::kSongNotifications));

    // An older version started again writes its file anew: the newer values win.
    home.write(kOlder, "[notifications]\nsongs=true\n");
    EXPECT_FALSE(openSettings().value(settings::kSongNotifications));
    EXPECT_FALSE(QFileInfo::exists(home.file(kOlder)));
}

TEST(SettingsFile, WhatCannotBeCarriedOverStaysWhereItIs)
{
    // The folder of the newer file cannot be made (a file holds its name):
    // the older file stays whole, to be carried at a later start.
    {
        const ScopedConfigHome home;
        home.write(kOlder, "[notifications]\nsongs=true\n");
        home.write(u"tonebird"_qs, "not a folder");
        EXPECT_EQ(carrySettingsOver(olderSettingsFilePath(), settingsFilePath()), CarryOver::Failed);
        EXPECT_EQ(testing::readBytes(home.file(kOlder)), QByteArray("[notifications]\nsongs=true\n"));
    }
    // The older folder holds more than the file: the folder stays.
    {
        const ScopedConfigHome home;
        home.write(kOlder, "[notifications]\nsongs=true\n");
        home.write(u"Tonebird/notes.txt"_qs, "mine");
        EXPECT_EQ(carrySettingsOver(olderSettingsFilePath(), settingsFilePath()), CarryOver::Carried);
        EXPECT_TRUE(QFileInfo::exists(home.file(u"Tonebird/notes.txt"_qs)));
    }
    // No older file, or a folder by its name: nothing to do.
    {
        const ScopedConfigHome home;
        EXPECT_EQ(carrySettingsOver(olderSettingsFilePath(), settingsFilePath()), CarryOver::NothingThere);
        QDir().mkpath(home.file(kOlder));
        EXPECT_EQ(carrySettingsOver(olderSettingsFilePath(), settingsFilePath()), CarryOver::NothingThere);
        EXPECT_TRUE(QFileInfo(home.file(kOlder)).isDir());
    }
}

} // namespace
} // namespace tonebird
