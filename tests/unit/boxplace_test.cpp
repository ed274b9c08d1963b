// Where boxes open: over the main window, whole on the screen that holds it.

#include "core/panel/boxplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>

namespace tonebird {
namespace {

// One screen with a panel along its top; two screens side by side, the
// primary on the left and a larger one with a panel along its bottom.
const QList<ScreenArea> kOne{{QRect(0, 0, 1280, 1024), QRect(0, 24, 1280, 1000)}};
const QList<ScreenArea> kTwo{{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)},
                             {QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)}};

constexpr QSize kBox{300, 120};
// A title bar of 30 pixels above the box.
constexpr QMargins kFrame{0, 30, 0, 0};
constexpr QSize kMain{500, 550};

struct Case {
    const char *label;
    QList<ScreenArea> screens;
    std::optional<QRect> window;
    QSize box;
    QPoint expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.label;
}

class BoxPlacement : public ::testing::TestWithParam<Case> {};

TEST_P(BoxPlacement, CentresOverTheWindowInsideItsScreen)
{
    const Case &c = GetParam();
    const QPoint at = boxPlace(c.box, kFrame, c.window, c.screens);
    EXPECT_EQ(at, c.expected) << "at " << at.x() << "," << at.y();
    if (c.screens.isEmpty())
        return;
    // Whatever the case, a box that fits lies whole on one screen's usable part.
    const QRect outer(at, QSize(c.box.width(), c.box.height() + kFrame.top()));
    bool inside = false;
    for (const ScreenArea &s : c.screens)
        inside = inside || s.available.contains(outer);
    const bool fits = std::any_of(c.screens.begin(), c.screens.end(), [&](const ScreenArea &s) {
        return s.available.width() >= outer.width() && s.available.height() >= outer.height();
    });
    EXPECT_EQ(inside, fits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxPlacement,
    ::testing::Values(
        // (616, 417) is the window's centre: the framed box is 300 x 150.
        Case{"window in its first place", kOne, QRect(QPoint(366, 142), kMain), kBox, {466, 342}},
        Case{"window in the bottom right corner", kOne, QRect(QPoint(780, 474), kMain), kBox, {880, 674}},
        Case{"window partly off the bottom right", kOne, QRect(QPoint(1000, 700), kMain), kBox, {980, 874}},
        Case{"window partly off the top left, under the panel", kOne, QRect(QPoint(-300, -400), kMain), kBox,
             {0, 24}},
        Case{"box larger than the screen keeps its corner on it", kOne, QRect(QPoint(1000, 700), kMain),
             QSize(1500, 1200), {0, 24}},
        Case{"box wider only", kOne, QRect(QPoint(366, 142), kMain), QSize(2000, 100), {0, 352}},
        Case{"hidden window: the primary screen's centre", kOne, std::nullopt, kBox, {490, 449}},
        Case{"an empty rectangle counts as hidden", kOne, QRect(500, 500, 0, 0), kBox, {490, 449}},
        Case{"second screen, its right edge", kTwo, QRect(QPoint(2900, 500), kMain), kBox, {2900, 700}},
        Case{"second screen, its bottom panel", kTwo, QRect(QPoint(2000, 800), kMain), kBox, {2100, 890}},
        Case{"astride both, centre on the first", kTwo, QRect(QPoint(1000, 100), kMain), kBox, {980, 300}},
        Case{"astride both, centre on the second", kTwo, QRect(QPoint(1100, 100), kMain), kBox, {1280, 300}},
        Case{"off every screen: the nearest", kTwo, QRect(QPoint(5000, 100), kMain), kBox, {2900, 300}},
        Case{"far off, as a link may say", kTwo, QRect(QPoint(100000, -100000), kMain), kBox, {2900, 0}},
        Case{"hidden window, two screens: the primary", kTwo, std::nullopt, kBox, {490, 437}},
        Case{"no screen: over the window as it is", QList<ScreenArea>{}, QRect(QPoint(-900, 5000), kMain),
             kBox, {-800, 5200}}));

TEST(BoxPlacement, NoScreenAndNoWindowIsTheOrigin)
{
    EXPECT_EQ(boxPlace(kBox, kFrame, std::nullopt, {}), QPoint(0, 0));
}

TEST(BoxPlacement, ExtremeRectanglesDoNotOverflow)
{
    const QRect huge(std::numeric_limits<int>::max() - 1000, std::numeric_limits<int>::min() + 1000, 500, 550);
    const QPoint at = boxPlace(kBox, kFrame, huge, kOne);
    EXPECT_TRUE(kOne[0].available.contains(QRect(at, QSize(300, 150))));
    const QRect wide(std::numeric_limits<int>::min() / 2, 0, std::numeric_limits<int>::max(), 100);
    const QPoint across = boxPlace(kBox, kFrame, wide, kTwo);
    EXPECT_TRUE(kTwo[0].available.contains(QRect(across, QSize(300, 150))) ||
                kTwo[1].available.contains(QRect(across, QSize(300, 150))));
}

TEST(ScreenOf, PrefersTheCentreThenTheOverlapThenTheNearest)
{
    EXPECT_EQ(screenOf(QRect(1100, 100, 500, 550), kTwo), 1);  // centre at x 1350
    EXPECT_EQ(screenOf(QRect(-400, 100, 500, 550), kTwo), 0);  // centre off, overlaps the first
    EXPECT_EQ(screenOf(QRect(3300, 2000, 10, 10), kTwo), 1);   // below and right of all
    EXPECT_EQ(screenOf(QRect(-3000, 0, 10, 10), kTwo), 0);
    EXPECT_EQ(screenOf(QRect(0, 0, 10, 10), {}), -1);
}

} // namespace
} // namespace tonebird
