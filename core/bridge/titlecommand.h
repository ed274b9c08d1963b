#pragma once

#include <QString>
#include <QStringList>

namespace tonebird {

// What a page title asks of the program. Pages talk to the player by setting
// their document title to "VB:test('name','address')" and its relatives.
struct TitleCommand {
    enum class Kind {
        Caption, // not a command: the text becomes the window caption
        Ignore,  // a "VB:" title that asks for nothing we understand
        Play,    // play `url` under the name `name`
        Delete,  // remove the favorite `name`/`url` (`args` as the removal wants them)
        Stop,    // stop playback and clear the panel texts
    };

    Kind kind = Kind::Ignore;
    QString caption;  // Caption only
    QString name;     // Play, Delete: without apostrophes
    QString url;      // Play, Delete: without apostrophes
    QStringList args; // the trimmed argument list, apostrophes still in place
};

// Titles are cut to this many characters before anything reads them: a page
// can set a title of any size.
inline constexpr qsizetype kMaxTitleLength = 4096;

// A pure function of the title text; never fails, never throws.
TitleCommand parseTitleCommand(const QString &title);

// The titles a station's links set: play `name` from `url`, and delete that
// favorite. Nothing is escaped: see parseTitleCommand for what comes back.
QString playTitle(const QString &name, const QString &url);
QString deleteTitle(const QString &name, const QString &url);

// `s` without its apostrophes, as the commands read their arguments.
QString withoutApostrophes(QString s);

} // namespace tonebird
