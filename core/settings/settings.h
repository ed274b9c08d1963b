#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace tonebird {

// One setting: its key in the settings file and what it is while the file
// holds none (or holds something that is no T). Every key is listed once, in
// core/settings/keys.h.
template <typename T> struct Setting {
    const char *key;
    T fallback;
};

// The program's one settings file (an INI file; platform/player/paths.h names it).
// Nothing else opens it. An empty path remembers nothing: every value is its
// fallback and a new value is dropped (the tests, and a process without a
// home).
class SettingsFile {
public:
    SettingsFile() = default;
    explicit SettingsFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    template <typename T> T value(const Setting<T> &setting) const
    {
        const QVariant v = read(setting.key);
        if (!v.isValid() || !v.canConvert<T>())
            return setting.fallback;
        return v.value<T>();
    }
    // False when the file could not be written.
    template <typename T> bool setValue(const Setting<T> &setting, const T &value) const
    {
        return write(setting.key, QVariant::fromValue(value));
    }

private:
    QVariant read(const char *key) const;
    bool write(const char *key, const QVariant &value) const;

    QString m_path;
};

// What came of carrying the keys of an older settings file over.
enum class CarryOver {
    NothingThere, // no older file: nothing to do, now or later
    Carried,      // its keys are in `to` now, and the older file is gone
    Failed,       // `to` could not be written: the older file stays, tried again next start
};

// Carries every key of the settings file at `from` into the one at `to`,
// keeping what `to` already holds, then removes `from` (and its folder, when
// that is left empty), so that it happens once. Two names of one file are
// left alone.
CarryOver carrySettingsOver(const QString &from, const QString &to);

} // namespace tonebird
