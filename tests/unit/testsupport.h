#pragma once

// Helpers shared by the unit tests: file bytes, an encoder that is not the
// one the program uses (glibc's iconv), and the favorites page's lines
// written out by hand.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cctype>
#include <string>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

QT_BEGIN_NAMESPACE
// Readable failures for the Qt types the tests compare.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    // Escaped, one output line per page line, so byte-exact comparisons can be read.
    static const char hex[] = "0123456789abcdef";
    *os << b.size() << " bytes \"";
    for (const char ch : b) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '\r')
            *os << "\\r";
        else if (ch == '\n')
            *os << "\\n\n";
        else if (ch == '\\' || ch == '"')
            *os << '\\' << ch;
        else if (u >= 0x20 && u < 0x7f)
            *os << ch;
        else
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
    }
    *os << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l.at(i).toStdString() << '"';
    *os << ']';
}
QT_END_NAMESPACE

namespace tonebird::testing {

// Test names for parameterised cases from their `label`.
struct ByLabel {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &param) const
    {
        std::string name = param.param.label;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
};

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable: ") + path.toUtf8() + '>';
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test fixture " + path.toStdString());
}

// GB18030 bytes of `text`, made by glibc rather than by Qt.
inline QByteArray gb18030(const QString &text)
{
    QByteArray in = text.toUtf8();
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no GB18030");
    QByteArray out(in.size() * 4 + 16, '\0');
    char *src = in.data();
    size_t srcLeft = static_cast<size_t>(in.size());
    char *dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed");
    out.truncate(out.size() - static_cast<qsizetype>(dstLeft));
    return out;
}

// Every line followed by CR LF, in GB18030.
inline QByteArray pageBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += gb18030(line) + "\r\n";
    return out;
}

inline const QString kSiteRoot = QStringLiteral("http://radio.example");

inline const QString kTipHeading =
    QStringLiteral("<h3>我收藏的电台<span>温馨提示：在线收听受电台播出时间和网络条件的限制哦~</span></h3>");
inline const QString kPlainHeading = QStringLiteral("<h3>我收藏的电台</h3>");

inline QStringList expectedHeader(const QString &heading)
{
    return {
        QStringLiteral("<link href=\"http://radio.example/images/shoucang/css_2012.css\" rel=\"stylesheet\" type=\"Text/css\">"),
        QStringLiteral("<Script language=\"JavaScript\" type=\"text/javascript\">"),
        QStringLiteral("<!--"),
        QStringLiteral("document.oncontextmenu=new Function(\"event.returnValue=false;\");"),
        QStringLiteral("document.onselectstart=new Function(\"event.returnValue=false;\");"),
        QStringLiteral("function killErrors() {"),
        QStringLiteral("return true;"),
        QStringLiteral("}"),
        QStringLiteral("window.onerror = killErrors;"),
        QStringLiteral("-->"),
        QStringLiteral("</Script>"),
        QStringLiteral("<div id=\"List\">"),
        heading,
        QStringLiteral("<ul>"),
    };
}

// The item line with nothing escaped in it: what pages written by earlier
// versions hold.
inline QString plainItemLine(const QString &name, const QString &url)
{
    return QStringLiteral("<li class=\"list_out\" onmouseout=\"javascript:this.className='list_out'\" "
                          "onmouseover=\"javascript:this.className='list_now'\">※ <a href=### "
                          "onclick=VBScript:document.title=\"VB:test('")
        + name + QStringLiteral("','") + url + QStringLiteral("')\">") + name
        + QStringLiteral("</a><span><a href=### onclick=VBScript:document.title=\"VB:test('删除','")
        + name + QStringLiteral("','") + url + QStringLiteral("')\">删除</a></span></li>");
}

// Points the data home at a fresh temporary folder for the life of the object.
class ScopedDataHome {
public:
    ScopedDataHome()
    {
        const char *old = std::getenv("XDG_DATA_HOME");
        if (old)
            m_old = QByteArray(old);
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    ~ScopedDataHome()
    {
        if (m_old)
            qputenv("XDG_DATA_HOME", *m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome &) = delete;
    ScopedDataHome &operator=(const ScopedDataHome &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_old;
};

// Permission bits do not stop the super-user.
inline bool permissionsAreIgnored()
{
    return ::geteuid() == 0;
}

} // namespace tonebird::testing
