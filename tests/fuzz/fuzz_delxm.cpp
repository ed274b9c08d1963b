// The removal's line work on arbitrary page bytes, and the item line as a
// browser reads it back, for arbitrary names and addresses.
//
// Input: [mode byte] page bytes, NUL, name (UTF-8), NUL, address (UTF-8).
// With an odd mode byte every page line that is exactly "@" becomes the
// target line, so matches are exercised too.

#include "core/bridge/titlecommand.h"
#include "core/favorites/favoritespage.h"
#include "tests/unit/browsermodel.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tonebird;

namespace {

const QByteArray kCrLf("\r\n");

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The lines of a page: split at CR LF, a final CR LF ends the last line.
QByteArrayList pageLines(QByteArray page)
{
    QByteArrayList lines;
    if (page.endsWith(kCrLf))
        page.chop(2);
    if (page.isEmpty())
        return lines;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = page.indexOf(kCrLf, from);
        if (at < 0) {
            lines.append(page.mid(from));
            return lines;
        }
        lines.append(page.mid(from, at - from));
        from = at + 2;
    }
}

void checkRemoval(const QByteArray &page, const QByteArray &target)
{
    const QByteArray out = removeItemLines(page, target);

    // Only a missing final CR LF may be added.
    check(out.size() <= page.size() + 2);
    check(out.isEmpty() || out.endsWith(kCrLf));

    QByteArray expected;
    for (const QByteArray &line : pageLines(page)) {
        if (line == "<br />")
            continue;
        if (line != target)
            expected += line;
        expected += kCrLf;
    }
    check(out == expected);

    // A second removal of the same entry changes nothing, except that a page
    // of one empty line reads as no line at all.
    check(removeItemLines(out, target) == (out == kCrLf ? QByteArray() : out));
}

void checkItemLine(const QString &name, const QString &url)
{
    const QString line = BuildItemLine(name, url);
    // One line, whatever the values hold (line breaks in them are escaped).
    check(!line.contains(u'\r') && !line.contains(u'\n'));
    // The values add no markup of their own.
    const QString bare = BuildItemLine(QString(), QString());
    for (const QChar c : {QChar(u'<'), QChar(u'>'), QChar(u'"')})
        check(line.count(c) == bare.count(c));

    const std::optional<testing::ItemLineView> view = testing::readItemLine(line);
    check(view.has_value());
    check(view->titles.size() == 2);
    check(view->titles.at(0) == playTitle(name, url));
    check(view->titles.at(1) == deleteTitle(name, url));
    check(view->linkText == name);

    // Values the title protocol can carry come back from the delete link as
    // the same line, so the entry can be removed.
    const auto carried = [](const QString &s) {
        return !s.contains(u',') && !s.contains(u'(') && !s.contains(u')') && !s.contains(u'\'');
    };
    if (carried(name) && carried(url)) {
        const TitleCommand cmd = parseTitleCommand(view->titles.at(1));
        check(cmd.kind == TitleCommand::Kind::Delete);
        check(cmd.name == name && cmd.url == url);
        check(BuildItemLine(cmd.name, cmd.url) == line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool plantTarget = (data[0] & 1) != 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));

    const qsizetype nul1 = input.indexOf('\0');
    QByteArray page = nul1 < 0 ? input : input.left(nul1);
    const QByteArray tail = nul1 < 0 ? QByteArray() : input.mid(nul1 + 1);
    const qsizetype nul2 = tail.indexOf('\0');
    const QString name = QString::fromUtf8(nul2 < 0 ? tail : tail.left(nul2));
    const QString url = QString::fromUtf8(nul2 < 0 ? QByteArray() : tail.mid(nul2 + 1));

    checkItemLine(name, url);

    // delxm strips the apostrophes before it builds the target.
    const QByteArray target = encodePage(BuildItemLine(withoutApostrophes(name), withoutApostrophes(url)));
    if (plantTarget) {
        QByteArrayList lines = page.split('\n');
        for (QByteArray &line : lines) {
            if (line == "@\r" || line == "@")
                line = line.endsWith('\r') ? target + '\r' : target;
        }
        page = lines.join('\n');
    }
    checkRemoval(page, target);
    return 0;
}
