// Title texts from any page reach the parser; it must take every text without
// crashing and its result must hang together.

#include "core/bridge/titlecommand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using tonebird::TitleCommand;
using tonebird::parseTitleCommand;

namespace {

// Aborting on a broken rule makes the fuzzer report the input as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasNoApostrophe(const QString &s)
{
    return !s.contains(u'\'');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Arbitrary bytes go through fromUtf8, so invalid sequences still yield a title, and every
    // input reaches the parser.
    const QString title =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const TitleCommand cmd = parseTitleCommand(title);

    // Text without the "VB:" prefix must come back unchanged as a caption: "Hello" parses to
    // Caption with caption "Hello".
    if (!title.startsWith(u"VB:")) {
        check(cmd.kind == TitleCommand::Kind::Caption);
        check(cmd.caption == title);
        return 0;
    }
    check(cmd.kind != TitleCommand::Kind::Caption);

    // Arguments: never a comma or a parenthesis inside, never a blank at an end.
    for (const QString &arg : cmd.args) {
        // These rules hold for every command kind, so the cases below can rebuild commands by
        // joining name and url with commas and parentheses.
        check(!arg.contains(u',') && !arg.contains(u'(') && !arg.contains(u')'));
        check(!arg.startsWith(u' ') && !arg.endsWith(u' '));
    }

    switch (cmd.kind) {
    case TitleCommand::Kind::Play: {
        // Play takes name and url from the first two arguments with every apostrophe removed:
        // arguments "'A'" and "'u'" give name "A" and url "u".
        check(cmd.args.size() >= 2);
        check(hasNoApostrophe(cmd.name) && hasNoApostrophe(cmd.url));
        check(cmd.name == QString(cmd.args.at(0)).remove(u'\''));
        check(cmd.url == QString(cmd.args.at(1)).remove(u'\''));
        // Neither marker word may come out as a Play name; those words lead the Delete and Stop
        // commands checked below.
        check(cmd.name != u"删除" && cmd.name != u"中央");
        // A page that sends the canonical form of this command gets the same station.
        const TitleCommand again = parseTitleCommand(QStringLiteral("VB:test('") + cmd.name
                                                     + QStringLiteral("','") + cmd.url
                                                     + QStringLiteral("')"));
        // Parsing the rebuilt canonical text must give Play with the same name and url.
        check(again.kind == TitleCommand::Kind::Play);
        check(again.name == cmd.name && again.url == cmd.url);
        break;
    }
    case TitleCommand::Kind::Delete: {
        // Delete carries its marker word first, then the name and url at positions 1 and 2.
        check(cmd.args.size() >= 3);
        check(QString(cmd.args.at(0)).remove(u'\'') == u"删除");
        check(cmd.name == QString(cmd.args.at(1)).remove(u'\''));
        check(cmd.url == QString(cmd.args.at(2)).remove(u'\''));
        const TitleCommand again = parseTitleCommand(QStringLiteral("VB:test('删除','") + cmd.name
                                                     + QStringLiteral("','") + cmd.url
                                                     + QStringLiteral("')"));
        // The same round trip, with the marker word put before the name.
        check(again.kind == TitleCommand::Kind::Delete);
        check(again.name == cmd.name && again.url == cmd.url);
        break;
    }
    case TitleCommand::Kind::Stop:
        // Stop only requires its first argument, apostrophes removed, to be the marker; any
        // further arguments are not checked.
        check(!cmd.args.isEmpty() && QString(cmd.args.at(0)).remove(u'\'') == u"中央");
        break;
    // Ignore and Caption have no rule beyond the argument checks above.
    case TitleCommand::Kind::Ignore:
    case TitleCommand::Kind::Caption:
        break;
    }
    return 0;
}
