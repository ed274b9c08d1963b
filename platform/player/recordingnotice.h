#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace tonebird {

// Tells where a recording went: a desktop notification "录音已保存" with the
// file's path and the action 打开文件夹, over the session bus's
// org.freedesktop.Notifications. The action (or a click on the
// notification) shows the file in the desktop's file manager
// (org.freedesktop.FileManager1), else opens its folder. Only the
// notification server's own answers are heeded.
class RecordingNotice final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFileManager = "org.freedesktop.FileManager1";
    static constexpr const char *kFileManagerPath = "/org/freedesktop/FileManager1";

    explicit RecordingNotice(QObject *parent = nullptr);

    // False when no notification server is there to show it: then nothing
    // was sent, and the caller tells it another way.
    bool tell(const QString &path);
    // Shows the file `path` in its folder.
    void showInFolder(const QString &path);

signals:
    // The server showed the notification (tests wait for it).
    void answered(uint id);
    // A folder was opened for `path`: `how` is "file manager" or "folder".
    void folderShown(const QString &path, const QString &how);

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    bool hasService(const QString &name) const;
    void openFolder(const QString &path);

    QDBusConnection m_bus;
    // The notifications shown, and the file each tells of.
    QHash<uint, QString> m_shown;
};

} // namespace tonebird
