#pragma once

#include <QString>

namespace tonebird {

// Settles what a process that shows pages needs before its application
// object exists: the page view's URL scheme and how the engine draws (in
// software, no GPU process), and that the page joins the accessibility tree
// whenever assistive technology is on. `noSandbox` runs the engine without its sandbox.
// The engine's set-up report (the category qt.webenginecontext, and the two
// warnings of drawing without a GPU that it gives beside it) stays out of the
// log unless QT_LOGGING_RULES asks for that category.
void preparePageEngine(bool noSandbox);

// The page engine's versions, for the log ("Qt WebEngine 6.4.2, Chromium 102.0...").
QString pageEngineVersion();

} // namespace tonebird
