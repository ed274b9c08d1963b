#pragma once

namespace tonebird {

class PlayerShell;

// The songs that play, kept and told: each title that plays long enough
// goes to the history in the data folder (shown by the tray's 收听记录), and
// each new title is a desktop notification while the tray's 歌曲通知 is on
// (a setting kept in the config folder). All of it lives in the player's
// process, with the shell, whether a window is shown or not.
void keepSongs(PlayerShell &shell);

} // namespace tonebird
