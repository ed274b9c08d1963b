#pragma once

namespace tonebird {

class PlayerShell;

// The songs that play, kept and told: each title that plays long enough
// goes to the history in the data folder (shown by the tray's 收听记录), and
// each new title is a desktop notification while the core's 歌曲通知 is on
// (the tray's item draws it and turns it). All of it lives in the player's
// process, with the shell, whether a window is shown or not.
void keepSongs(PlayerShell &shell);

} // namespace tonebird
