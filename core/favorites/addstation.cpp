#include "core/favorites/addstation.h"

#include "core/services/desktop.h"

namespace tonebird {

LinkCheck checkStationLinks(const QString &, const QString &) { return LinkCheck::Ok; }
QString titleProtocolCharacters() { return {}; }
QString stationLinksProblem(LinkCheck) { return {}; }

AddCheck checkNewStation(const QString &name, const QString &address)
{
    const QString prefix = address.left(6);
    if (name.isEmpty())
        return AddCheck::NoName;
    if (address == kAddressPreset)
        return AddCheck::NoAddress;
    if (prefix != kAddressPreset)
        return AddCheck::NotRadioAddress;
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
    case AddCheck::NotRadioAddress:
    case AddCheck::NotCarried:
        desktop.messageBox(QStringLiteral("只能添加 mms:// 开头的电台地址！"), failed,
                           BoxStyle::Warning);
        return false;
    case AddCheck::Ok:
        break;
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
