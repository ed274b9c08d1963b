#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tonebird {

class SettingsFile;

// What the player keeps of the listener's last run: the volume, in fifths of
// the bar, and the station last chosen. Both come back from a file the user
// may have edited, so they are checked on the way in.

// The fifth of the full bar nearest to `width` (0..5), the lower one of two
// as near (a bar started at 70 % stops halfway between fifths).
int nearestFifth(float width, std::int16_t barFull);
// The bar's width at `fifths` of the full bar.
float fifthsWidth(int fifths, std::int16_t barFull);

// The volume kept in the settings file (a percentage), as fifths: clamped
// to 0..100 and snapped to the nearest fifth (the lower of two as near); nothing when none is kept or
// it is no whole number.
std::optional<int> rememberedFifths(const SettingsFile &settings);
void rememberFifths(const SettingsFile &settings, int fifths);

struct RememberedStation {
    QString name;
    QString address;
};
// The station kept in the settings file; nothing when none is kept or its
// address is no radio address (a local file, a hand-edited oddity).
std::optional<RememberedStation> rememberedStation(const SettingsFile &settings);
void rememberStation(const SettingsFile &settings, const RememberedStation &station);

} // namespace tonebird
