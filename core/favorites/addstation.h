#pragma once

#include "core/favorites/favoritespage.h"

namespace tonebird {

class Desktop;

// Whether the favorites page's links can carry a station: its play link must
// play exactly this name and address, and its delete link must remove exactly
// this entry. Title commands split at some characters, turn others into
// blanks or drop them (see the title-command parser); a name that is a
// command word is read as that command; and a title longer than the bridge
// reads is cut. The page's encoding must carry both whole (half of a
// surrogate pair would come back as another character).
enum class LinkCheck { Ok, ProtocolCharacters, CommandName, TooLong, NotInPage };
LinkCheck checkStationLinks(const QString &name, const QString &address);
// The characters a title command's argument cannot carry, as the parser
// reads them, in code order.
QString titleProtocolCharacters();
// What the user is told when the links cannot carry a station; empty for Ok.
QString stationLinksProblem(LinkCheck check);

// The rules of the add-station dialog's OK button, in the order they are
// tried: a name; an address other than the preset; one that begins with a
// radio scheme (NotRadioScheme), has more than that scheme (OnlyScheme) and is
// a radio address (NotRadioAddress); links that can carry the station.
enum class AddCheck { Ok, NoName, NoAddress, NotRadioScheme, OnlyScheme, NotRadioAddress, NotCarried };
AddCheck checkNewStation(const QString &name, const QString &address);

inline constexpr int kNameMaxLength = 22;
inline constexpr auto kAddressPreset = u"mms://";

// Checks the two texts, saves the station and tells the user. True when the
// dialog should close (the station is saved); false keeps it open with the
// texts as they are.
bool addStation(const QString &name, const QString &address, const FavoritesFile &favorites,
                Desktop &desktop);

} // namespace tonebird
