/*
 * Fixed geometry, in layout pixels, of three windows. Each namespace gives its window's screen
 * position and size, and the rectangles its parts are placed at, measured from the window's
 * top-left corner.
 */
#pragma once

#include <QRect>

// The windows' layouts in pixels (the skin was drawn at 15 twips a pixel).
namespace tonebird::layout {

// At 15 twips a pixel, the main window's 500-pixel width is 7500 twips.
inline constexpr int kTwipsPerPixel = 15;

namespace main {
inline constexpr QPoint kScreenPos{366, 142};
inline constexpr QSize kSize{500, 550};
// Ends at x 487 and y 538, inside the 500 by 550 window; the page view's frame takes exactly this
// size.
inline constexpr QRect kWebView{12, 123, 475, 415};
inline constexpr QRect kTitleLink{5, 5, 118, 17};
inline constexpr QRect kMoren{22, 88, 95, 34};
inline constexpr QRect kTianjia{203, 88, 100, 32};
inline constexpr QRect kShoucang{275, 37, 47, 25};
inline constexpr QRect kMyShoucang{377, 88, 102, 31};
inline constexpr QRect kStatus{133, 35, 49, 12};
// Starts one pixel above the window's top edge, so the strip's first row lies outside the window.
inline constexpr QRect kTitleStrip{0, -1, 456, 36};
inline constexpr QRect kPosition{226, 36, 32, 16};
inline constexpr QRect kStationName{133, 53, 125, 14};
inline constexpr QRect kJian{108, 66, 20, 14};
inline constexpr QRect kJia{261, 64, 23, 18};
inline constexpr QRect kVolumeBar{130, 69, 132, 10};
inline constexpr QRect kClose{479, 4, 15, 16};
inline constexpr QRect kMin{454, 2, 22, 20};
inline constexpr QRect kStop{773, 15, 24, 26}; // kept outside until the load step
inline constexpr QRect kPlay{51, 49, 21, 26};
// Reaches 19 pixels past the left edge and 4 above the top; its right edge, at 497, stops short of
// the window's 500.
inline constexpr QRect kBackdrop{-19, -4, 516, 146};
} // namespace main

namespace add {
inline constexpr QPoint kScreenPos{479, 299};
inline constexpr QSize kSize{299, 149};
inline constexpr QRect kAddressBox{74, 80, 205, 22};
inline constexpr QRect kNameBox{74, 42, 205, 22};
inline constexpr QRect kClose{277, 0, 19, 20};
inline constexpr QRect kTitleStrip{2, 4, 271, 20};
inline constexpr QRect kCancel{188, 116, 45, 21};
inline constexpr QRect kOk{94, 113, 66, 25};
inline constexpr QRect kBackdrop{-12, 26, 311, 123};
} // namespace add

namespace about {
inline constexpr QPoint kScreenPos{509, 309};
inline constexpr QSize kSize{249, 98};
inline constexpr QRect kName{9, 11, 159, 15};     // Label2
inline constexpr QRect kVersion{9, 27, 234, 15};  // Label5
inline constexpr QRect kHomeCaption{9, 44, 63, 13}; // Label3
inline constexpr QRect kHomeLink{70, 44, 113, 14};  // Label1
inline constexpr QRect kFeedback{9, 60, 179, 17};   // Label6
inline constexpr QRect kNotice{10, 78, 228, 18};    // Label4
} // namespace about

} // namespace tonebird::layout
