#include "core/panel/remembered.h"

#include "core/bridge/radioaddress.h"
#include "core/bridge/titlecommand.h"
#include "core/settings/keys.h"
#include "core/wholetext.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace tonebird {

int nearestFifth(float width, std::int16_t barFull)
{
    if (barFull <= 0)
        return 0;
    // Half a fifth goes down: a start is never louder than it was left.
    const double fifths = std::ceil(static_cast<double>(width) / barFull * 5.0 - 0.5);
    return static_cast<int>(std::clamp(fifths, 0.0, 5.0));
}

float fifthsWidth(int fifths, std::int16_t barFull)
{
    return static_cast<float>(barFull * std::clamp(fifths, 0, 5) / 5.0);
}

std::optional<int> rememberedFifths(const SettingsFile &settings)
{
    bool ok = false;
    const long long percent = settings.value(settings::kVolume).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const long long clamped = std::clamp(percent, 0LL, 100LL);
    return static_cast<int>((clamped + 9) / 20); // as nearestFifth: half a fifth goes down
}

void rememberFifths(const SettingsFile &settings, int fifths)
{
    settings.setValue(settings::kVolume, QString::number(std::clamp(fifths, 0, 5) * 20));
}

std::optional<RememberedStation> rememberedStation(const SettingsFile &settings)
{
    const QString address = settings.value(settings::kLastStationAddress);
    if (!isRadioAddress(address))
        return std::nullopt;
    // The name is only shown: bounded as a page title is.
    return RememberedStation{cutWhole(settings.value(settings::kLastStationName), kMaxTitleLength), address};
}

void rememberStation(const SettingsFile &settings, const RememberedStation &station)
{
    settings.setValue(settings::kLastStationName, station.name);
    settings.setValue(settings::kLastStationAddress, station.address);
}

} // namespace tonebird
