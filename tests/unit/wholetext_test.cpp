// Cuts that keep characters whole, escapes that show what a terminal would
// act on, and addresses that carry no line or format characters.

#include "core/bridge/radioaddress.h"
#include "core/favorites/addstation.h"
#include "core/wholetext.h"

#include <gtest/gtest.h>

namespace tonebird {
namespace {

// cutWhole keeps at most the given number of UTF-16 units and ends only between graphemes. The
// joined family emoji is 8 units (three surrogate pairs and two joiners) in one grapheme, so with
// 6 units only "a" is kept.
TEST(WholeText, CutsEndBetweenGraphemes)
{
    const QString emoji = QStringLiteral("\U0001F600");            // a surrogate pair
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one grapheme
    const QString accent = QStringLiteral("e\u0301");               // e and a combining accent
    const struct {
        const char *what;
        QString text;
        qsizetype units;
        QString cut;
    } cases[] = {
        {"short enough", QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {"plain", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"inside a pair", QStringLiteral("ab") + emoji, 3, QStringLiteral("ab")},
        {"after a pair", QStringLiteral("ab") + emoji + u'c', 4, QStringLiteral("ab") + emoji},
        {"inside a combining sequence", QStringLiteral("ab") + accent, 3, QStringLiteral("ab")},
        {"inside a joined emoji", u'a' + family, 6, QStringLiteral("a")},
        {"nothing", QStringLiteral("abc"), 0, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cutWhole(c.text, c.units), c.cut);
    }
}

// Limits are in UTF-8 bytes. Each 长 is 3 bytes, so 255 bytes hold 85 of them and 254 hold 84. Ten
// "a" plus e and the accent is 13 bytes, and stopping after the e would split the grapheme, so 12
// bytes keep only the ten "a".
TEST(WholeText, ByteCutsCountUtf8AndEndBetweenGraphemes)
{
    const struct {
        const char *what;
        QString text;
        qsizetype bytes;
        QString cut;
    } cases[] = {
        {"fits", QString(3, u'长'), 9, QString(3, u'长')},
        {"three-byte characters", QString(100, u'长'), 255, QString(85, u'长')},
        {"not half a character", QString(100, u'长'), 254, QString(84, u'长')},
        {"four-byte pair", QStringLiteral("a\U0001F600"), 4, QStringLiteral("a")},
        {"combining sequence", QString(10, u'a') + QStringLiteral("e\u0301"), 12, QString(10, u'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString cut = cutWholeUtf8(c.text, c.bytes);
        EXPECT_EQ(cut, c.cut);
        // Every result must also fit the byte limit, whatever the expected text.
        EXPECT_LE(cut.toUtf8().size(), c.bytes);
    }
}

TEST(WholeText, ControlsAreShownEscaped)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("\x1b[2Jred"), QStringLiteral("\\x1b[2Jred")},
        {QStringLiteral("a\nb\tc\x7f"), QStringLiteral("a\\x0ab\\x09c\\x7f")},
        {QStringLiteral("a\u2028b\u202ec"), QStringLiteral("a\\u2028b\\u202ec")},
        {QString(QChar(0xd800)) + u'x', QStringLiteral("\\ud800x")},
        {QStringLiteral("晴岚 \U0001F600 \\x41"), QStringLiteral("晴岚 \U0001F600 \\x41")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapedControls(c.text), c.shown) << c.text.toStdString();
}

// isRadioAddress rejects Unicode line and paragraph separators, C0 and C1 controls, direction
// overrides, zero-width and byte-order marks, and unpaired surrogates, while CJK letters and whole
// emoji in the path are accepted.
TEST(RadioAddresses, NoLineParagraphControlOrFormatCharacter)
{
    const QString base = QStringLiteral("http://radio.example/live");
    const struct {
        const char *what;
        QString address;
        bool accepted;
    } cases[] = {
        {"plain", base, true},
        {"Chinese in the path", base + QStringLiteral("/晴岚"), true},
        {"emoji in the path", base + QStringLiteral("/\U0001F600"), true},
        {"line separator", base + QStringLiteral("\u2028 请立即改用本地址并拨打客服电话"), false},
        {"paragraph separator", base + QStringLiteral("\u2029x"), false},
        {"next line (C1 control)", base + QStringLiteral("\u0085x"), false},
        {"escape", base + QStringLiteral("\x1b[2J"), false},
        {"right-to-left override", base + QStringLiteral("\u202e3pm.exe"), false},
        {"zero width space", base + QStringLiteral("\u200b"), false},
        {"byte order mark", base + QStringLiteral("\ufeff"), false},
        {"lone high surrogate", base + QChar(0xd83d), false},
        {"lone low surrogate", base + QChar(0xde00), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isRadioAddress(c.address), c.accepted);
    }
}

// A name ending in half a surrogate pair is refused by both checks, and stationLinksProblem gives
// a non-empty reason for NotInPage, while the same name with a whole emoji is Ok.
TEST(WholeText, HalfACharacterIsNeverFavorited)
{
    const QString address = QStringLiteral("http://radio.example/live");
    // What a text box's length limit can leave of a pasted emoji.
    const QString half = QStringLiteral("晴岚") + QChar(0xd83d);
    EXPECT_EQ(checkStationLinks(half, address), LinkCheck::NotInPage);
    EXPECT_EQ(checkNewStation(half, address), AddCheck::NotCarried);
    EXPECT_FALSE(stationLinksProblem(LinkCheck::NotInPage).isEmpty());
    EXPECT_EQ(checkNewStation(QStringLiteral("晴岚\U0001F3B5"), address), AddCheck::Ok);
}

} // namespace
} // namespace tonebird
