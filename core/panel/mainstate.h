#pragma once

#include <QString>

#include <cstdint>

namespace tonebird {

// What the main window shows and keeps. The handlers change it; the window
// draws it. Label texts are named after their labels.
struct MainState {
    QString curUrl;        // the current station's address
    QString curName;       // the name of the station curUrl belongs to
    QString homeUrl;       // the catalogue page
    QString caption;       // the window caption
    QString shoutinging;   // station name
    QString songLine;      // what the station label shows: the name, and " — song" while one plays
    QString zhuangtai;     // status text
    QString zhuangtaiTip;  // its tooltip: why nothing is heard, "" when all is well
    QString bofangshijian; // play position
    bool playVisible = true;  // `p`
    bool stopVisible = false; // `s`
    std::int16_t barFull = 1980; // full width of the volume bar, twips
    float vomWidth = 1980;       // width of the volume bar, twips
    QString jiazai;              // the start-up tick count
};

} // namespace tonebird
