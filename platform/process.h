#pragma once

namespace tonebird {

// Settles what every process of ours needs before the application object
// exists: two heap arenas, and no GL driver (the windows are drawn in
// software). Pages need more (platform/pageengine.h).
void prepareProcess();
// What must follow right after the application object is made: the C numeric
// locale that libmpv requires, and Qt's own Chinese strings (the dialog
// buttons read "确定" and "取消").
void afterApplicationCreated();

// True when the process runs with the rights of root.
bool runningAsRoot();

// Hands freed heap back to the system now, not at some later allocation.
void trimHeap();

} // namespace tonebird
