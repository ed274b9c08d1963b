/*
 * Reads the program's own arguments into a CommandLine, using QCommandLineParser inside a
 * short-lived QCoreApplication. When the program must end at once, it returns an exit code after
 * printing the help, the version or a refusal. The OptionHelp entries feed both the parser's
 * options and the bilingual help, so each option's names, value name and texts are kept in one
 * place. Qt's window-system options are registered but hidden, so they parse without error, and
 * nothing from --webEngineArgs on is seen. At most one command, import, export, history or address
 * is accepted per run.
 */
#include "app/player/commandline.h"

#include "core/wholetext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#ifndef TONEBIRD_BUILD_VERSION
#error "TONEBIRD_BUILD_VERSION must be defined (the build's version, see packaging/buildversion.cmake)"
#endif

namespace tonebird {

namespace {

// Returned by refuse for every bad command line; help and version end with 0.
constexpr int kBadCommandLine = 2;

// One option as the help shows it: names, then what it does in Chinese and in English.
struct OptionHelp
{
    std::initializer_list<const char16_t *> names;
    const char16_t *chinese;
    const char16_t *english;
    // When set, toOption makes the option take a value, and the help adds this name after the
    // option's last spelled name, as in --sleep MINUTES.
    const char16_t *value = nullptr; // the name of its value, if it takes one
};

const OptionHelp kHelp{{u"h", u"help"}, u"显示本帮助后退出", u"Show this help and exit"};
const OptionHelp kVersion{{u"v", u"version"}, u"显示版本后退出", u"Show the version and exit"};
const OptionHelp kNoSandbox{{u"no-sandbox"},
                            u"不使用页面引擎的沙箱运行（仅供以 root 身份运行时使用）",
                            u"Run the page engine without its sandbox (only for running as root)"};
// Commands for the player that runs already.
const OptionHelp kPlayPause{{u"play-pause"}, u"让正在运行的播放器播放或停止", u"Make the running player play or stop"};
const OptionHelp kStop{{u"stop"}, u"让正在运行的播放器停止", u"Make the running player stop"};
const OptionHelp kNext{{u"next"}, u"播放下一个收藏的电台", u"Play the next favorite station"};
const OptionHelp kPrevious{{u"previous"}, u"播放上一个收藏的电台", u"Play the previous favorite station"};
const OptionHelp kVolumeUp{{u"volume-up"}, u"调高音量", u"Turn the running player up"};
const OptionHelp kVolumeDown{{u"volume-down"}, u"调低音量", u"Turn the running player down"};
const OptionHelp kRecord{{u"record"}, u"开始或停止录音", u"Start or stop recording"};
const OptionHelp kSleep{{u"sleep"}, u"在 MINUTES 分钟后停止播放（0 取消定时）",
                        u"Stop playing after MINUTES minutes (0 cancels)", u"MINUTES"};
const OptionHelp kShow{{u"show"}, u"显示界面（没有运行时启动）", u"Show the window (start when not running)"};
const OptionHelp kImportFavorites{{u"import-favorites"}, u"把 FILE（M3U、M3U8 或 PLS）中的电台加入收藏后退出",
                                  u"Add the stations of FILE (M3U, M3U8 or PLS) to the favorites and exit",
                                  u"FILE"};
const OptionHelp kExportFavorites{{u"export-favorites"}, u"把收藏的电台写入 FILE（.m3u、.m3u8 或 .pls）后退出",
                                  u"Write the favorite stations to FILE (.m3u, .m3u8 or .pls) and exit",
                                  u"FILE"};
const OptionHelp kHistory{{u"history"},
                          u"输出收听记录（时间、电台、歌名，以制表符分隔，最新的在最后）后退出",
                          u"Print the song history (time, station, title, tab-separated, newest last) and exit"};
// This list alone sets which options the help shows and in what order; an option left out still
// parses but goes unlisted.
const OptionHelp *const kShown[] = {&kHelp, &kVersion, &kHistory, &kNoSandbox, &kPlayPause, &kStop, &kNext,
                                    &kPrevious, &kVolumeUp,
                                    &kVolumeDown, &kRecord, &kSleep, &kShow, &kImportFavorites,
                                    &kExportFavorites};

// The keys of the main window, as the help lists them.
struct KeyHelp
{
    const char16_t *keys;
    const char16_t *chinese;
    const char16_t *english;
};
// Used only to print the help; nothing here binds these keys.
const KeyHelp kKeys[] = {
    {u"空格 / Space", u"播放或停止", u"Play or stop"},
    {u"+ / - / ↑ / ↓", u"音量加减五分之一", u"Volume up or down by a fifth"},
    {u"Ctrl+D", u"收藏正在收听的电台", u"Add the current station to my favorites"},
    {u"Ctrl+L", u"默认电台列表", u"Show the default station list"},
    {u"Ctrl+M", u"我收藏的电台", u"Show my favorites"},
    {u"Ctrl+N", u"添加电台", u"Add a station"},
    {u"Esc", u"隐藏到托盘（没有托盘时最小化）", u"Hide to the tray (minimise without one)"},
    {u"Tab / Shift+Tab", u"在按钮和页面间移动，空格或回车按下按钮",
     u"Move between the buttons and the page; Space or Enter presses a button"},
};

// Qt's own options for the window system and the widgets: read later by the
// application object, so let through here and not shown in the help.
const char16_t *const kQtOptionsWithValue[] = {
    u"platform", u"platformpluginpath", u"platformtheme", u"plugin", u"qmljsdebugger",
    u"qwindowgeometry", u"geometry", u"qwindowtitle", u"title", u"qwindowicon", u"icon",
    u"session", u"display", u"name", u"style", u"stylesheet"};
// These take no value, so an argument after one of them stays a positional argument.
const char16_t *const kQtFlags[] = {u"reverse", u"nograb", u"dograb", u"sync", u"widgetcount",
                                    u"testability"};

// Arguments after this one belong to the page engine.
constexpr char kEngineArguments[] = "--webEngineArgs";

// Example: "h" gives "-h" and "help" gives "--help".
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QStringList names(const OptionHelp &option)
{
    QStringList out;
    for (const char16_t *n : option.names)
        out << QString::fromUtf16(n);
    return out;
}

// Qt's description gets only the English text; the parser's own help is never printed, since
// --help prints helpText instead.
QCommandLineOption toOption(const OptionHelp &option)
{
    if (option.value)
        return QCommandLineOption(names(option), QString::fromUtf16(option.english),
                                  QString::fromUtf16(option.value));
    return QCommandLineOption(names(option), QString::fromUtf16(option.english));
}

QString helpText()
{
    QString text = QStringLiteral(
        "用法 / Usage: tonebird [选项 / options] [地址或文件 / ADDRESS|FILE]\n"
        "\n"
        "Tonebird 网络收音机：收听网络电台的小巧播放器。\n"
        "Tonebird internet radio: a small player for radio stations on the internet.\n"
        "\n"
        "给出电台地址（http、https、mms、mmsh、mmst、rtsp）或 M3U、M3U8、PLS 电台列表文件\n"
        "（路径或 file:// 地址）时播放它：列表播放其中第一个可以播放的电台。\n"
        "Tonebird 已在运行时由正在运行的播放器播放。\n"
        "Given a radio address (http, https, mms, mmsh, mmst, rtsp) or an M3U, M3U8 or PLS\n"
        "playlist file (a path or a file:// URL), plays it: of a playlist, its first station\n"
        "that can play. When Tonebird runs already, the running player plays it.\n"
        "\n"
        "选项 / Options:\n");
    // Each entry takes two lines. The names are padded to 29 characters plus a space, so the
    // Chinese starts at column 30, and the English line is indented by 30 spaces. leftJustified
    // does not cut a longer head, so such a head pushes the Chinese to the right.
    constexpr qsizetype column = 30;
    for (const OptionHelp *option : kShown) {
        QStringList spelled;
        for (const QString &n : names(*option))
            spelled << dashed(n);
        if (option->value)
            spelled.last() += u' ' + QString::fromUtf16(option->value);
        const QString head = QStringLiteral("  ") + spelled.join(QStringLiteral(", "));
        text += head.leftJustified(column - 1) + u' ' + QString::fromUtf16(option->chinese) + u'\n';
        text += QString(column, u' ') + QString::fromUtf16(option->english) + u'\n';
    }
    text += QStringLiteral("\n快捷键 / Keys (主窗口 / main window):\n");
    for (const KeyHelp &key : kKeys) {
        const QString head = QStringLiteral("  ") + QString::fromUtf16(key.keys);
        text += head.leftJustified(column - 1) + u' ' + QString::fromUtf16(key.chinese) + u'\n';
        text += QString(column, u' ') + QString::fromUtf16(key.english) + u'\n';
    }
    text += QStringLiteral("空格和 + - ↑ ↓ 在输入框中照常输入。\n"
                           "Space and + - Up Down type as usual in a text box.\n");
    return text;
}

QString versionText()
{
    return QStringLiteral("Tonebird 网络收音机 V2.0(2012晴岚版)[2012.04.25]\n"
                          "构建版本 / Build: ")
           + QStringLiteral(TONEBIRD_BUILD_VERSION) + u'\n';
}

// The unknown option `name` as the user typed it (-foo or --foo).
QString spelling(const QStringList &arguments, const QString &name)
{
    // argv[0] is skipped, and each argument is compared only up to its first '='. So --foo=3 is
    // reported as --foo and -foo as -foo; when nothing matches, dashed spells the name.
    for (const QString &a : arguments.mid(1)) {
        const QString bare = a.section(u'=', 0, 0);
        if (bare == QStringLiteral("-") + name || bare == QStringLiteral("--") + name)
            return bare;
    }
    return dashed(name);
}

void print(std::FILE *stream, const QString &text)
{
    // Written in the local 8-bit encoding and flushed at once, so the text is out before the
    // program returns.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int refuse(const QString &chinese, const QString &english)
{
    print(stderr, QStringLiteral("tonebird: ") + chinese + QStringLiteral(" / ") + english + u'\n'
                      + QStringLiteral("请用 tonebird --help 查看可用的选项 / "
                                       "Try tonebird --help for the options.\n"));
    return kBadCommandLine;
}

} // namespace

std::optional<int> parseCommandLine(int argc, char **argv, CommandLine &out)
{
    // Only what comes before the page engine's own arguments is ours.
    int ours = argc;
    // The first --webEngineArgs marks where the engine's arguments begin; ours stays argc when it
    // is absent.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kEngineArguments) == 0) {
            ours = i;
            break;
        }
    }

    // QCoreApplication keeps a reference to its argc, so the count is a local that outlives core.
    // Passing ours hides the engine's arguments from Qt.
    int coreArgc = ours;
    QCoreApplication core(coreArgc, argv); // decodes argv; needs no display
    const QStringList arguments = QCoreApplication::arguments();

    QCommandLineParser parser;
    // Qt's options are single words after one dash (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = toOption(kHelp);
    const QCommandLineOption version = toOption(kVersion);
    const QCommandLineOption noSandbox = toOption(kNoSandbox);
    const QCommandLineOption history = toOption(kHistory);
    parser.addOptions({help, version, noSandbox, history});
    // The player's commands, each with what it asks.
    const std::pair<QCommandLineOption, RemoteCommand> commands[] = {
        {toOption(kPlayPause), RemoteCommand::PlayPause}, {toOption(kStop), RemoteCommand::Stop},
        {toOption(kVolumeUp), RemoteCommand::VolumeUp},   {toOption(kVolumeDown), RemoteCommand::VolumeDown},
        {toOption(kRecord), RemoteCommand::Record},       {toOption(kSleep), RemoteCommand::Sleep},
        {toOption(kShow), RemoteCommand::Show},           {toOption(kNext), RemoteCommand::Next},
        {toOption(kPrevious), RemoteCommand::Previous},
    };
    // The same array is walked again after parsing to find which commands were given.
    for (const auto &[option, command] : commands)
        parser.addOption(option);
    const QCommandLineOption importFavorites = toOption(kImportFavorites);
    const QCommandLineOption exportFavorites = toOption(kExportFavorites);
    parser.addOptions({importFavorites, exportFavorites});
    // Registered with a value so that -platform xcb consumes xcb, instead of leaving it as a
    // second positional argument.
    for (const char16_t *name : kQtOptionsWithValue) {
        QCommandLineOption o(QString::fromUtf16(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char16_t *name : kQtFlags) {
        QCommandLineOption o(QString::fromUtf16(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // parse fails on an unknown option or on an option missing its value. unknownOptionNames tells
    // these two apart, and only the first unknown option is reported.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString given = spelling(arguments, unknown.first());
            return refuse(QStringLiteral("未知选项：") + given, QStringLiteral("Unknown option: ") + given);
        }
        // e.g. an option that needs a value given none
        return refuse(QStringLiteral("命令行有误"), QStringLiteral("Bad command line: ") + parser.errorText());
    }
    // Example: tonebird a b is refused with b shown as the stray argument.
    if (parser.positionalArguments().size() > 1) {
        // Shown cut and escaped: an argument may be anything.
        const QString stray = escapedControls(cutWhole(parser.positionalArguments().at(1), 80));
        return refuse(QStringLiteral("多余的参数：") + stray, QStringLiteral("Unexpected argument: ") + stray);
    }
    // Help and version are checked after the refusals, so a bad option wins over --help. Help wins
    // over version, and either one ends before the one-command check.
    if (parser.isSet(help)) {
        print(stdout, helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, versionText());
        return 0;
    }
    out.noSandbox = parser.isSet(noSandbox);
    out.history = parser.isSet(history);

    // given counts what the user asked for: each command option, import, export, history and an
    // address adds one.
    int given = 0;
    for (const auto &[option, command] : commands) {
        if (!parser.isSet(option))
            continue;
        ++given;
        // An option whose values list holds more than one entry, such as --sleep 5 --sleep 10,
        // counts as a second command and is refused below.
        if (parser.values(option).size() > 1)
            ++given;
        // minutes stays 0 for every command except --sleep.
        RemoteRequest request{command, 0, {}, {}};
        if (command == RemoteCommand::Sleep) {
            const QString value = parser.value(option);
            const std::optional<int> minutes = parseSleepMinutes(value.toLatin1());
            // parseSleepMinutes reads the value's Latin-1 bytes. The refusal names the range 0 to
            // kMaxSleepMinutes, and 0 cancels the timer, as the help says.
            if (!minutes || value.size() != value.toLatin1().size())
                return refuse(QStringLiteral("--sleep 需要 0 到 %1 之间的整数分钟：").arg(kMaxSleepMinutes) + value,
                              QStringLiteral("--sleep takes whole minutes from 0 to %1: ").arg(kMaxSleepMinutes)
                                  + value);
            request.minutes = *minutes;
        }
        // With several commands given, out.remote is left holding the last one in array order, but
        // the count below then refuses them all.
        out.remote = request;
    }
    if (parser.isSet(importFavorites)) {
        ++given;
        out.importFavorites = parser.value(importFavorites);
    }
    if (parser.isSet(exportFavorites)) {
        ++given;
        out.exportFavorites = parser.value(exportFavorites);
    }
    if (out.history)
        ++given;
    if (!parser.positionalArguments().isEmpty()) {
        ++given;
        out.open = parser.positionalArguments().first();
        // An empty argument is made non-null so that it still counts as given, while null keeps
        // meaning that no address was given.
        if (out.open.isNull())
            out.open = QStringLiteral("");
    }
    // Example: --stop together with an address gives 2 and is refused; --no-sandbox is not a
    // command and never counts.
    if (given > 1)
        return refuse(QStringLiteral("一次只能给一个命令"), QStringLiteral("Give one command at a time"));
    // nullopt tells the caller to go on: out holds the flags, at most one command and the argument
    // to open.
    return std::nullopt;
}

} // namespace tonebird
