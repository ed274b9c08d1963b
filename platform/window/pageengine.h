#pragma once

namespace tonebird {

// Settles what a process that shows pages needs before its application
// object exists: the page view's URL scheme and how the engine draws (in
// software, no GPU process). `noSandbox` runs the engine without its sandbox.
void preparePageEngine(bool noSandbox);

} // namespace tonebird
