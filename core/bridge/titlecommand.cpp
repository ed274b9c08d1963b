/*
 * Builds and reads the titles that pages use as commands: a "VB:" prefix, a command word, then
 * comma-separated arguments in apostrophes. Parsing turns parentheses into blanks, splits on the
 * first blank and then on commas, and picks the command from the first argument.
 */
#include "core/bridge/titlecommand.h"

namespace tonebird {

namespace {

// Only blanks count here: tabs and other white space stay part of an argument.
QString trimBlanks(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == u' ')
        ++begin;
    while (end > begin && s.at(end - 1) == u' ')
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

QString withoutApostrophes(QString s)
{
    return s.remove(u'\'');
}

QString playTitle(const QString &name, const QString &url)
{
    return QStringLiteral("VB:test('") + name + QStringLiteral("','") + url + QStringLiteral("')");
}

QString deleteTitle(const QString &name, const QString &url)
{
    return QStringLiteral("VB:test('删除','") + name + QStringLiteral("','") + url + QStringLiteral("')");
}

TitleCommand parseTitleCommand(const QString &title)
{
    TitleCommand cmd;
    if (!title.startsWith(u"VB:")) {
        cmd.kind = TitleCommand::Kind::Caption;
        cmd.caption = title;
        return cmd;
    }

    QString rest = title.mid(3);
    // Worked through: "VB:test('a','b')" becomes "test 'a','b' ", giving the word "test" and the
    // arguments "'a'" and "'b'", and so a Play with name a and url b.
    rest.replace(u'(', u' ');
    rest.replace(u')', u' ');

    const qsizetype space = rest.indexOf(u' ');
    if (space < 0)
        return cmd; // no command word can be told apart: ignored

    const QString word = rest.left(space);
    // split always yields at least one piece, so args.at(0) below exists.
    const QStringList pieces = rest.mid(space).split(u',');
    for (const QString &piece : pieces)
        cmd.args.append(trimBlanks(piece));

    // A "VB:" title with another word stays Ignore, though args is filled.
    if (word != u"test")
        return cmd;

    const QString selector = withoutApostrophes(cmd.args.at(0));
    if (selector == u"删除") {
        if (cmd.args.size() < 3)
            return cmd;
        cmd.kind = TitleCommand::Kind::Delete;
        cmd.name = withoutApostrophes(cmd.args.at(1));
        cmd.url = withoutApostrophes(cmd.args.at(2));
        return cmd;
    }
    if (selector == u"中央") {
        cmd.kind = TitleCommand::Kind::Stop;
        return cmd;
    }
    // Any other selector is a station name and needs a url after it.
    if (cmd.args.size() < 2)
        return cmd;
    cmd.kind = TitleCommand::Kind::Play;
    cmd.name = selector;
    cmd.url = withoutApostrophes(cmd.args.at(1));
    return cmd;
}

} // namespace tonebird
