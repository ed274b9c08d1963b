#pragma once

#include "core/favorites/favoritespage.h"

namespace tonebird {

class Desktop;

// The rules of the add-station dialog's OK button.
enum class AddCheck { Ok, NoName, NoAddress, WrongPrefix };
AddCheck checkNewStation(const QString &name, const QString &address);

inline constexpr int kNameMaxLength = 22;
inline constexpr auto kAddressPreset = u"mms://";

// Checks the two texts, saves the station and tells the user. True when the
// dialog should close (the station is saved); false keeps it open with the
// texts as they are.
bool addStation(const QString &name, const QString &address, const FavoritesFile &favorites,
                Desktop &desktop);

} // namespace tonebird
