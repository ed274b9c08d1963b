#include "core/favorites/addstation.h"

#include "core/bridge/radioaddress.h"
#include "core/bridge/titlecommand.h"
#include "core/favorites/playlistfile.h"
#include "core/services/desktop.h"

namespace tonebird {

namespace {

// True when both links read back as exactly this station: the favorites
// page's two links set these titles (what BuildItemLine writes into their
// handlers, once the browser has read them).
bool linksReadBack(const QString &name, const QString &address)
{
    const TitleCommand play = parseTitleCommand(playTitle(name, address));
    const TitleCommand del = parseTitleCommand(deleteTitle(name, address));
    return play.kind == TitleCommand::Kind::Play && play.name == name && play.url == address
        && del.kind == TitleCommand::Kind::Delete && del.name == name && del.url == address;
}

} // namespace

QString titleProtocolCharacters()
{
    // Asked of the parser itself: every visible ASCII character that does not
    // come back unchanged from inside a name and an address.
    static const QString characters = [] {
        QString out;
        for (char16_t c = 0x21; c < 0x7f; ++c) {
            const QString text = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
            if (!linksReadBack(text, QStringLiteral("mms://h/") + text))
                out += QChar(c);
        }
        return out;
    }();
    return characters;
}

LinkCheck checkStationLinks(const QString &name, const QString &address)
{
    if (!pageCanCarry(name) || !pageCanCarry(address))
        return LinkCheck::NotInPage;
    for (const QChar c : titleProtocolCharacters()) {
        if (name.contains(c) || address.contains(c))
            return LinkCheck::ProtocolCharacters;
    }
    // The bridge reads no more of a title than this; the delete link's title
    // is the longer one.
    if (deleteTitle(name, address).size() > kMaxTitleLength)
        return LinkCheck::TooLong;
    if (!linksReadBack(name, address))
        return LinkCheck::CommandName;
    return LinkCheck::Ok;
}

QString stationLinksProblem(LinkCheck check)
{
    switch (check) {
    case LinkCheck::Ok:
        return {};
    case LinkCheck::ProtocolCharacters: {
        QStringList shown;
        for (const QChar c : titleProtocolCharacters())
            shown.append(QString(c));
        return QStringLiteral("电台名称和地址不能包含这些字符：") + shown.join(u' ');
    }
    case LinkCheck::CommandName:
        return QStringLiteral("电台名称不能是“删除”或“中央”！");
    case LinkCheck::TooLong:
        return QStringLiteral("电台名称和地址太长，无法收藏！");
    case LinkCheck::NotInPage:
        return QStringLiteral("电台名称或地址含有不完整的字符，无法收藏！");
    }
    return {};
}

AddCheck checkNewStation(const QString &name, const QString &address)
{
    if (name.isEmpty())
        return AddCheck::NoName;
    if (address == kAddressPreset)
        return AddCheck::NoAddress;
    // The same rule as the play command's: what is saved can be played.
    if (!isRadioAddress(address)) {
        const QString scheme = radioSchemeOf(address);
        if (scheme.isEmpty())
            return AddCheck::NotRadioScheme;
        if (address.mid(scheme.size() + 3).trimmed().isEmpty())
            return AddCheck::OnlyScheme;
        return AddCheck::NotRadioAddress;
    }
    if (checkStationLinks(name, address) != LinkCheck::Ok)
        return AddCheck::NotCarried;
    return AddCheck::Ok;
}

bool addStation(const QString &name, const QString &address, const FavoritesFile &favorites,
                Desktop &desktop)
{
    const QString failed = QStringLiteral("添加失败！");
    switch (checkNewStation(name, address)) {
    case AddCheck::NoName:
        desktop.messageBox(QStringLiteral("请输入电台名称！"), failed, BoxStyle::Warning);
        return false;
    case AddCheck::NoAddress:
        desktop.messageBox(QStringLiteral("请输入网络电台地址！"), failed, BoxStyle::Warning);
        return false;
    case AddCheck::NotRadioScheme: {
        QStringList prefixes;
        for (const QString &scheme : radioSchemes())
            prefixes.append(scheme + QStringLiteral("://"));
        const QString last = prefixes.takeLast();
        desktop.messageBox(QStringLiteral("只能添加 %1 或 %2 开头的电台地址！")
                               .arg(prefixes.join(u'、'), last),
                           failed, BoxStyle::Warning);
        return false;
    }
    case AddCheck::OnlyScheme:
        desktop.messageBox(QStringLiteral("请在“%1://”后面输入电台的地址！").arg(radioSchemeOf(address)),
                           failed, BoxStyle::Warning);
        return false;
    case AddCheck::NotRadioAddress:
        desktop.messageBox(QStringLiteral("电台地址无效！请按“%1://主机名/路径”的格式输入，最多 %2 个字符。")
                               .arg(radioSchemeOf(address))
                               .arg(kMaxAddressLength),
                           failed, BoxStyle::Warning);
        return false;
    case AddCheck::NotCarried:
        desktop.messageBox(stationLinksProblem(checkStationLinks(name, address)), failed,
                           BoxStyle::Warning);
        return false;
    case AddCheck::Ok:
        break;
    }
    // One station listed twice (and two equal lines both go when either is
    // deleted): said, and the dialog stays for another address.
    if (isFavoriteAddress(favorites, address)) {
        desktop.messageBox(QStringLiteral("已在收藏中"), QStringLiteral("添加电台"), BoxStyle::Information);
        return false;
    }

    const FileResult r = AppendFavoritesItem(favorites, name, address, tipHeading());
    if (!r.ok) {
        desktop.messageBox(r.error, failed, BoxStyle::Warning);
        return false;
    }
    desktop.messageBox(QStringLiteral("已成功添加至'我的收藏'！"),
                       r.created ? QStringLiteral("添加成功!！") : QStringLiteral("添加成功"),
                       BoxStyle::Information);
    return true;
}

} // namespace tonebird
