#include "core/bridge/titlecommand.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tonebird {
namespace {

using Kind = TitleCommand::Kind;

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Caption: return "Caption";
    case Kind::Ignore: return "Ignore";
    case Kind::Play: return "Play";
    case Kind::Delete: return "Delete";
    case Kind::Stop: return "Stop";
    }
    return "?";
}

struct TitleCase {
    const char *label;
    QString title;
    Kind kind;
    QString name; // Play and Delete
    QString url;  // Play and Delete
};

void PrintTo(const TitleCase &c, std::ostream *os)
{
    *os << c.label;
}

class TitleCommandTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleCommandTable, ReadsTheTitle)
{
    const TitleCase &c = GetParam();
    const TitleCommand cmd = parseTitleCommand(c.title);
    EXPECT_STREQ(kindName(cmd.kind), kindName(c.kind));
    if (c.kind == Kind::Caption) {
        EXPECT_EQ(cmd.caption, c.title);
    }
    if (c.kind == Kind::Play || c.kind == Kind::Delete) {
        EXPECT_EQ(cmd.name, c.name);
        EXPECT_EQ(cmd.url, c.url);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleCommandTable,
    ::testing::Values(
        TitleCase{"plain play", QStringLiteral("VB:test('中国之声','mms://x')"), Kind::Play,
                  QStringLiteral("中国之声"), QStringLiteral("mms://x")},
        TitleCase{"lower-case prefix is a caption", QStringLiteral("vb:test('a','mms://x')"),
                  Kind::Caption, {}, {}},
        TitleCase{"other command word changes nothing", QStringLiteral("VB:Test('a','mms://x')"),
                  Kind::Ignore, {}, {}},
        TitleCase{"space after the colon: empty command word",
                  QStringLiteral("VB: test('a','mms://x')"), Kind::Ignore, {}, {}},
        TitleCase{"empty title", QString(), Kind::Caption, {}, {}},
        TitleCase{"one character", QStringLiteral("V"), Kind::Caption, {}, {}},
        TitleCase{"two characters", QStringLiteral("VB"), Kind::Caption, {}, {}},
        TitleCase{"page title", QStringLiteral("我的收藏 - VB:test('a','b')"), Kind::Caption, {}, {}},
        TitleCase{"parentheses in the name become spaces",
                  QStringLiteral("VB:test('Radio (FM)','mms://x')"), Kind::Play,
                  QStringLiteral("Radio  FM "), QStringLiteral("mms://x")},
        TitleCase{"comma splits inside apostrophes", QStringLiteral("VB:test('A,B','mms://x')"),
                  Kind::Play, QStringLiteral("A"), QStringLiteral("B")},
        TitleCase{"inner apostrophes are dropped", QStringLiteral("VB:test('Rock'n'Roll','mms://x')"),
                  Kind::Play, QStringLiteral("RocknRoll"), QStringLiteral("mms://x")},
        TitleCase{"blanks inside apostrophes stay, outside go",
                  QStringLiteral("VB:test(  ' a '  ,  ' mms://x '  )"), Kind::Play,
                  QStringLiteral(" a "), QStringLiteral(" mms://x ")},
        TitleCase{"tabs are not blanks", QStringLiteral("VB:test(\ta,mms://x\t)"), Kind::Play,
                  QStringLiteral("\ta"), QStringLiteral("mms://x\t")},
        TitleCase{"no apostrophes", QStringLiteral("VB:test(a,mms://x)"), Kind::Play,
                  QStringLiteral("a"), QStringLiteral("mms://x")},
        TitleCase{"space before the parenthesis", QStringLiteral("VB:test ('a','mms://x')"),
                  Kind::Play, QStringLiteral("a"), QStringLiteral("mms://x")},
        TitleCase{"third argument ignored", QStringLiteral("VB:test('a','mms://x','extra')"),
                  Kind::Play, QStringLiteral("a"), QStringLiteral("mms://x")},
        TitleCase{"empty address", QStringLiteral("VB:test('a','')"), Kind::Play,
                  QStringLiteral("a"), QString()},
        TitleCase{"empty name", QStringLiteral("VB:test('','mms://x')"), Kind::Play, QString(),
                  QStringLiteral("mms://x")},
        TitleCase{"delete", QStringLiteral("VB:test('删除','Radio FM','mms://x')"), Kind::Delete,
                  QStringLiteral("Radio FM"), QStringLiteral("mms://x")},
        TitleCase{"delete without apostrophes", QStringLiteral("VB:test(删除,a,mms://x)"),
                  Kind::Delete, QStringLiteral("a"), QStringLiteral("mms://x")},
        TitleCase{"delete with apostrophes only around the word",
                  QStringLiteral("VB:test('删除',a,'mms://x')"), Kind::Delete, QStringLiteral("a"),
                  QStringLiteral("mms://x")},
        TitleCase{"stop", QStringLiteral("VB:test('中央')"), Kind::Stop, {}, {}},
        TitleCase{"stop without apostrophes", QStringLiteral("VB:test(中央)"), Kind::Stop, {}, {}},
        TitleCase{"stop ignores further arguments", QStringLiteral("VB:test('中央','mms://x')"),
                  Kind::Stop, {}, {}},
        TitleCase{"only the prefix", QStringLiteral("VB:"), Kind::Ignore, {}, {}},
        TitleCase{"no argument list", QStringLiteral("VB:test"), Kind::Ignore, {}, {}},
        TitleCase{"play with one argument", QStringLiteral("VB:test('a')"), Kind::Ignore, {}, {}},
        TitleCase{"play with no argument", QStringLiteral("VB:test()"), Kind::Ignore, {}, {}},
        TitleCase{"delete with two arguments", QStringLiteral("VB:test('删除','a')"), Kind::Ignore,
                  {}, {}},
        TitleCase{"delete alone", QStringLiteral("VB:test('删除')"), Kind::Ignore, {}, {}}),
    testing::ByLabel());

// The removal gets the arguments trimmed of blanks but with their
// apostrophes, and every one of them, the command word's first included.
TEST(TitleCommand, DeleteKeepsApostrophesInTheArgumentList)
{
    const TitleCommand cmd =
        parseTitleCommand(QStringLiteral("VB:test( '删除' , 'Radio FM','mms://x' ,'4')"));
    ASSERT_EQ(cmd.kind, Kind::Delete);
    EXPECT_EQ(cmd.args, (QStringList{QStringLiteral("'删除'"), QStringLiteral("'Radio FM'"),
                                     QStringLiteral("'mms://x'"), QStringLiteral("'4'")}));
}

TEST(TitleCommand, CaptionKeepsTheTitleAsItIs)
{
    const QString title = QStringLiteral("  TONEBIRD 网络收音机 (2012) ");
    const TitleCommand cmd = parseTitleCommand(title);
    ASSERT_EQ(cmd.kind, Kind::Caption);
    EXPECT_EQ(cmd.caption, title);
}

} // namespace
} // namespace tonebird
