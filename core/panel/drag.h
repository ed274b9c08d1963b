#pragma once

#include <cstdint>
#include <optional>

namespace tonebird {

// Dragging a skinned window by its title strip, in twips. A press on the strip
// remembers where within the strip it happened; while the left button alone is
// held, every move puts the window so that the pointer keeps that place.
class TitleStripDrag {
public:
    // The main window keeps the horizontal offset as a single-precision
    // number (narrowed, not rounded to whole twips); the add dialog rounds
    // both offsets.
    enum class Kind { MainWindow, Dialog };

    struct Place {
        double left = 0;
        double top = 0;
    };

    explicit TitleStripDrag(Kind kind) : m_kind(kind) {}

    // A press of any button on the strip, at (x, y) within the strip.
    void press(double x, double y);
    // A move over the strip with `buttons` held (1 left, 2 right, 4 middle);
    // the window's new place, or nothing when the window stays.
    std::optional<Place> move(Place window, double x, double y, int buttons) const;

    double dragX() const { return m_dragX; }
    std::int16_t dragY() const { return m_dragY; }

private:
    Kind m_kind;
    double m_dragX = 0;
    std::int16_t m_dragY = 0;
};

// Nearest whole number, halves to the even neighbour, kept inside 16 bits.
std::int16_t roundToInt16(double v);

} // namespace tonebird
