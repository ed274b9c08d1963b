// The volume bar and the title-strip drag: twip arithmetic.

#include "core/panel/drag.h"
#include "core/bridge/volume.h"
#include "tests/unit/testsupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tonebird {
namespace {

// ---- volume -------------------------------------------------------------

constexpr std::int16_t kBarFull = 1980;

// One parameterised run: the bar width before the first press, a string of '+' and '-' presses,
// and after each press the expected width and volume; the three sequences must be the same length,
// which the test asserts before stepping.
struct PressRun {
    const char *label;
    float start;
    std::string presses; // '+' and '-'
    std::vector<float> widths;
    std::vector<int> volumes;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing run by its
// label and presses instead of dumping the struct's bytes.
void PrintTo(const PressRun &r, std::ostream *os)
{
    *os << r.label << " from " << r.start << ": " << r.presses;
}

class VolumePresses : public ::testing::TestWithParam<PressRun> {};

TEST_P(VolumePresses, GiveTheseWidthsAndVolumes)
{
    const PressRun &run = GetParam();
    ASSERT_EQ(run.presses.size(), run.widths.size());
    ASSERT_EQ(run.presses.size(), run.volumes.size());
    // Each press starts from the width the previous press returned, so a run tests a sequence of
    // steps, not single presses.
    float width = run.start;
    for (std::size_t i = 0; i < run.presses.size(); ++i) {
        const VolumeLevel level =
            run.presses[i] == '+' ? volumeUp(width, kBarFull) : volumeDown(width, kBarFull);
        EXPECT_EQ(level.width, run.widths[i]) << "press " << i + 1;
        EXPECT_EQ(level.volume, run.volumes[i]) << "press " << i + 1;
        // Feeding back the width the code returned, not the expected one, lets a wrong step show
        // up in the presses after it as well.
        width = level.width;
    }
}

// The widths move in steps of 396 twips, a fifth of kBarFull, and the volume is the width as a
// percentage of 1980, e.g. 990 gives 50. From 1386, two ups give 2178, past the full 1980, with
// volume 100; a third up gives 1980. Downward the width stops at 0.
INSTANTIATE_TEST_SUITE_P(
    FromTheStartAndTheEnds, VolumePresses,
    ::testing::Values(
        PressRun{"up four times", 1386, "++++", {1782, 2178, 1980, 1980}, {90, 100, 100, 100}},
        PressRun{"down five times", 1386, "-----", {990, 594, 198, 0, 0}, {50, 30, 10, 0, 0}},
        PressRun{"up twice, down twice", 1386, "++--", {1782, 2178, 1782, 1386}, {90, 100, 90, 70}},
        PressRun{"up three times, down twice", 1386, "+++--", {1782, 2178, 1980, 1584, 1188},
                 {90, 100, 100, 80, 60}},
        PressRun{"up six times from empty", 0, "++++++", {396, 792, 1188, 1584, 1980, 1980},
                 {20, 40, 60, 80, 100, 100}},
        PressRun{"down six times from full", 1980, "------", {1584, 1188, 792, 396, 0, 0},
                 {80, 60, 40, 20, 0, 0}}));

// Percentages halfway between two integers go to the even one.
TEST(VolumePercent, RoundsHalvesToEven)
{
    // 2.5 % and 3.5 % of 200 twips; 0.5 % and 1.5 % too.
    EXPECT_EQ(volumePercent(5, 200), 2);
    EXPECT_EQ(volumePercent(7, 200), 4);
    EXPECT_EQ(volumePercent(1, 200), 0);
    EXPECT_EQ(volumePercent(3, 200), 2);
    // 1386 / 1980 is exactly 0.7, so no rounding is involved here: 70.
    EXPECT_EQ(volumePercent(1386, kBarFull), 70);
}

// ---- title-strip drag -------------------------------------------------

TEST(Drag, RoundingHalvesToEvenWithin16Bits)
{
    // Each case pairs an input with the int16 that roundToInt16 must give: halves go to the even
    // neighbour and anything outside the range is clamped.
    struct Case {
        double in;
        std::int16_t out;
    };
    // 32767.5 rounds to the even 32768, which is then clamped to 32767; -32768.5 rounds to the
    // even -32768, which is still in range. Infinities and 1e300 clamp to the ends as well.
    const Case cases[] = {
        {2.5, 2},       {3.5, 4},        {-2.5, -2},        {-3.5, -4},
        {2.4999, 2},    {2.5001, 3},     {32767.4, 32767},  {32767.5, 32767},
        {40000, 32767}, {-40000, -32768}, {-32768.5, -32768}, {1e300, 32767},
        {std::numeric_limits<double>::infinity(), 32767},
        {-std::numeric_limits<double>::infinity(), -32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundToInt16(c.in), c.out) << "for " << c.in;
}

// Only y is rounded for the main window, while a dialog rounds both offsets; y follows
// roundToInt16 in both, halves to even.
TEST(Drag, PressKeepsTheOffsetsEachWindowKeeps)
{
    TitleStripDrag main(TitleStripDrag::Kind::MainWindow);
    TitleStripDrag dialog(TitleStripDrag::Kind::Dialog);

    main.press(2.5, 2.5);
    dialog.press(2.5, 2.5);
    EXPECT_EQ(main.dragX(), 2.5); // the main window keeps x as it came
    EXPECT_EQ(main.dragY(), 2);
    EXPECT_EQ(dialog.dragX(), 2.0);
    EXPECT_EQ(dialog.dragY(), 2);

    main.press(3.5, 3.5);
    dialog.press(3.5, 3.5);
    EXPECT_EQ(main.dragX(), 3.5);
    EXPECT_EQ(main.dragY(), 4);
    EXPECT_EQ(dialog.dragX(), 4.0);
    EXPECT_EQ(dialog.dragY(), 4);

    // Pressed y values beyond the 16-bit range clamp to its ends.
    main.press(10, 40000);
    EXPECT_EQ(main.dragY(), 32767);
    main.press(10, -40000);
    EXPECT_EQ(main.dragY(), -32768);
}

TEST(Drag, OnlyTheLeftButtonAloneMovesTheWindow)
{
    TitleStripDrag drag(TitleStripDrag::Kind::MainWindow);
    drag.press(100, 50);
    const TitleStripDrag::Place window{5490, 2130};

    // The new place is the window's place minus the press offset plus the pointer: 5490 - 100 +
    // 160 = 5550 and 2130 - 50 + 80 = 2160.
    const std::optional<TitleStripDrag::Place> moved = drag.move(window, 160, 80, 1);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->left, 5490 - 100 + 160);
    EXPECT_EQ(moved->top, 2130 - 50 + 80);

    // Only a buttons value of exactly 1 moves; 3, 5 and 7 also hold the left button's bit and
    // still give no move.
    for (int buttons : {0, 2, 3, 4, 5, 7})
        EXPECT_FALSE(drag.move(window, 160, 80, buttons).has_value()) << "buttons " << buttons;
}

// Any press, the right button's too, replaces the offsets the next left drag uses.
TEST(Drag, EveryPressReplacesTheOffsets)
{
    TitleStripDrag drag(TitleStripDrag::Kind::Dialog);
    drag.press(100, 50);
    drag.press(10, 5); // say, a right press: it starts no move but is remembered
    // The left is 7185 - 10 + 20 = 7195, from the second press, not the first.
    const std::optional<TitleStripDrag::Place> moved = drag.move({7185, 4485}, 20, 15, 1);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->left, 7185 - 10 + 20);
    EXPECT_EQ(moved->top, 4485 - 5 + 15);
}

TEST(Drag, NewTopIsRoundedNewLeftIsNot)
{
    TitleStripDrag drag(TitleStripDrag::Kind::MainWindow);
    drag.press(2.5, 0);
    struct Case {
        double y;
        double top;
    };
    for (const Case &c : {Case{0.5, 100}, Case{1.5, 102}, Case{-0.5, 100}, Case{0.75, 101}}) {
        const std::optional<TitleStripDrag::Place> moved = drag.move({100, 100}, 3.25, c.y, 1);
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->left, 100.75) << "y " << c.y;
        EXPECT_EQ(moved->top, c.top) << "y " << c.y;
    }
    // Beyond the 16-bit range the top stops at its end.
    const std::optional<TitleStripDrag::Place> far = drag.move({0, 32760}, 0, 100, 1);
    ASSERT_TRUE(far.has_value());
    // 32760 - 0 + 100 = 32860, which clamps to 32767.
    EXPECT_EQ(far->top, 32767);
}

} // namespace
} // namespace tonebird
