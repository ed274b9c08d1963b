/*
 * Checks parseTitleCommand, which turns a page title such as VB:test('name','url') into a
 * TitleCommand, against a JSON table named by the TONEBIRD_TITLE_PROTOCOL build macro. protocol()
 * reads the table once into a static Protocol and records any problem in its error field instead
 * of throwing. tableCases() turns each case object into one parameterised ReadsTheTitle test. If
 * the table is unusable, it yields a single "table_unreadable" case instead, whose assertion then
 * reports the problem. Two more tests probe the parser one character at a time against the table's
 * forbidden and trimmed lists, and check that reserved names never parse as Play.
 */
#include "core/bridge/titlecommand.h"
#include "tests/unit/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The title protocol's table: argument rules and cases, shared with the site
// tests and the catalogue generator.
#ifndef TONEBIRD_TITLE_PROTOCOL
#error "TONEBIRD_TITLE_PROTOCOL must name core/bridge/title_protocol.json"
#endif

namespace tonebird {
namespace {

using Kind = TitleCommand::Kind;

// Spells each Kind the way the table's "kind" strings do, so the two can be compared as text; "?"
// appears only for a value outside the listed enumerators.
QString kindName(Kind k)
{
    switch (k) {
    case Kind::Caption: return QStringLiteral("Caption");
    case Kind::Ignore: return QStringLiteral("Ignore");
    case Kind::Play: return QStringLiteral("Play");
    case Kind::Delete: return QStringLiteral("Delete");
    case Kind::Stop: return QStringLiteral("Stop");
    }
    return QStringLiteral("?");
}

// An empty error means every list was read and passed the checks in protocol().
struct Protocol {
    QString error; // set when the table cannot be used
    QStringList forbidden;
    QStringList trimmed;
    QStringList reservedNames;
    QJsonArray cases;
};

// A value that is not an array gives an empty list, and non-string elements become empty strings;
// either way an empty list then fails the "missing" check.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out.append(e.toString());
    return out;
}

const Protocol &protocol()
{
    // A function-local static is built on the first call only, so test registration and every test
    // share one read of the file.
    static const Protocol p = [] {
        Protocol r;
        QFile f(QStringLiteral(TONEBIRD_TITLE_PROTOCOL));
        if (!f.open(QIODevice::ReadOnly)) {
            r.error = QStringLiteral("cannot open ") + f.fileName();
            return r;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            r.error = f.fileName() + QStringLiteral(": not a JSON object: ") + err.errorString();
            return r;
        }
        const QJsonObject top = doc.object();
        const QJsonObject argument = top.value(u"argument").toObject();
        r.forbidden = strings(argument.value(u"forbidden"));
        r.trimmed = strings(argument.value(u"trimmed"));
        r.reservedNames = strings(top.value(u"reserved_names"));
        r.cases = top.value(u"cases").toArray();
        // All four lists must be non-empty. The later single-character check can overwrite this
        // message, so only the last problem found is reported.
        if (r.forbidden.isEmpty() || r.trimmed.isEmpty() || r.reservedNames.isEmpty()
            || r.cases.isEmpty())
            r.error = QStringLiteral("argument rules, reserved names or cases missing");
        // Size counts UTF-16 units, so a character outside the basic plane (two units) is rejected
        // here as not single.
        for (const QString &c : r.forbidden + r.trimmed)
            if (c.size() != 1)
                r.error = QStringLiteral("argument rules must list single characters");
        // The file name is prefixed once, after every check has run.
        if (!r.error.isEmpty())
            r.error.prepend(f.fileName() + QStringLiteral(": "));
        return r;
    }();
    return p;
}

struct TitleCase {
    std::string label;
    QJsonObject fields;
};

void PrintTo(const TitleCase &c, std::ostream *os)
{
    *os << c.label;
}

// This runs at test registration. Labels become test names after ByLabel turns every
// non-alphanumeric character into '_', so two labels differing only in punctuation would give two
// tests the same name.
std::vector<TitleCase> tableCases()
{
    const Protocol &p = protocol();
    if (!p.error.isEmpty())
        return {TitleCase{"table_unreadable", {}}};
    std::vector<TitleCase> out;
    for (const QJsonValue &v : p.cases) {
        const QJsonObject o = v.toObject();
        out.push_back(TitleCase{o.value(u"label").toString().toStdString(), o});
    }
    return out;
}

class TitleProtocolTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleProtocolTable, ReadsTheTitle)
{
    ASSERT_TRUE(protocol().error.isEmpty()) << protocol().error.toStdString();
    const QJsonObject &c = GetParam().fields;
    ASSERT_TRUE(c.value(u"title").isString()) << "a case needs its title";
    const QString kind = c.value(u"kind").toString();
    // Caption cases must give caption, Play and Delete cases must give name and url, and any other
    // kind needs only its title.
    const QStringList needs = kind == u"Caption" ? QStringList{QStringLiteral("caption")}
        : (kind == u"Play" || kind == u"Delete")
        ? QStringList{QStringLiteral("name"), QStringLiteral("url")}
        : QStringList{};
    for (const QString &field : needs)
        ASSERT_TRUE(c.value(field).isString()) << "a " << kind.toStdString() << " case needs its "
                                               << field.toStdString();

    const TitleCommand cmd = parseTitleCommand(c.value(u"title").toString());
    EXPECT_EQ(kindName(cmd.kind), kind);
    // Only the fields a case lists are compared, so a case can leave out caption, name, url or
    // args when they do not matter to it.
    const std::pair<const char *, QString> texts[] = {
        {"caption", cmd.caption}, {"name", cmd.name}, {"url", cmd.url}};
    for (const auto &[field, got] : texts) {
        if (c.contains(QLatin1String(field))) {
            EXPECT_EQ(got, c.value(QLatin1String(field)).toString()) << field;
        }
    }
    if (c.contains(u"args")) {
        EXPECT_EQ(cmd.args, strings(c.value(u"args")));
    }
}

INSTANTIATE_TEST_SUITE_P(Titles, TitleProtocolTable, ::testing::ValuesIn(tableCases()),
                         testing::ByLabel());

QString playTitle(const QString &name, const QString &url, bool quoted = true)
{
    const QString q = quoted ? QStringLiteral("'") : QString();
    return QStringLiteral("VB:test(") + q + name + q + QStringLiteral(",") + q + url + q
        + QStringLiteral(")");
}

// True only for a Play whose name and url come back exactly as given, so any dropped, trimmed or
// changed character makes it false.
bool reachesThePlayer(const QString &name, const QString &url, bool quoted = true)
{
    const TitleCommand cmd = parseTitleCommand(playTitle(name, url, quoted));
    return cmd.kind == Kind::Play && cmd.name == name && cmd.url == url;
}

// The table's argument rules are exactly what the parser does: a forbidden
// character never comes through in an argument; a trimmed one does not come
// through at an argument's ends unless apostrophes enclose the argument; every
// other character comes through anywhere.
TEST(TitleProtocol, ArgumentRulesMatchTheParser)
{
    const Protocol &p = protocol();
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();

    // Probes cover printable ASCII, tab and line breaks, no-break and ideographic spaces,
    // full-width punctuation, accented and CJK letters, one character outside the basic plane, and
    // every table character not already present.
    QStringList probes;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        probes.append(QString(QChar(c)));
    for (const char16_t c : {u'\t', u'\n', u'\r', u'\u00a0', u'\u3000', u'\u2019', u'\uff08',
                             u'\uff09', u'\uff0c', u'\u00e9', u'\u4e2d'})
        probes.append(QString(QChar(c)));
    probes.append(QStringLiteral("\U0001F4FB")); // outside the basic plane
    for (const QString &c : p.forbidden + p.trimmed)
        if (!probes.contains(c))
            probes.append(c);

    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    const QString url = QStringLiteral("http://x/");
    for (const QString &c : probes) {
        // Only the first UTF-16 unit is formatted, so for the character outside the basic plane
        // the trace shows just its high surrogate.
        const QString code = QString::number(c.at(0).unicode(), 16).rightJustified(4, u'0');
        SCOPED_TRACE("character U+" + code.toStdString());
        const bool forbidden = p.forbidden.contains(c);
        const bool trimmed = p.trimmed.contains(c);
        for (const bool quoted : {true, false}) {
            SCOPED_TRACE(quoted ? "in apostrophes" : "bare");
            // Here c sits between two letters in both arguments, so it must come through exactly
            // when it is not forbidden, whether quoted or bare.
            EXPECT_EQ(reachesThePlayer(a + c + b, url + c + b, quoted), !forbidden)
                << "inside an argument";
            // Here c sits at both ends. If c is trimmed and the argument is bare, the parser would
            // return "ab" rather than c+"ab"+c, so the equality check fails, which is exactly what
            // this expectation requires.
            EXPECT_EQ(reachesThePlayer(c + a + b + c, c + url + c, quoted),
                      !forbidden && (quoted || !trimmed))
                << "at an argument's ends";
        }
    }
}

// A reserved name must not parse as Play, yet the same name with one more character plays
// normally, so the check matches the whole argument and not a prefix.
TEST(TitleProtocol, ReservedNamesDoNotPlay)
{
    const Protocol &p = protocol();
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    for (const QString &reserved : p.reservedNames) {
        SCOPED_TRACE(reserved.toStdString());
        const QString url = QStringLiteral("http://x/");
        EXPECT_NE(parseTitleCommand(playTitle(reserved, url)).kind, Kind::Play);
        EXPECT_TRUE(reachesThePlayer(reserved + QStringLiteral("台"), url));
    }
}

} // namespace
} // namespace tonebird
