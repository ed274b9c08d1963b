#pragma once

namespace tonebird {

// Settles what the process needs before the application object exists: the
// page view's URL scheme and how pages are drawn (in software: a 475 x 415
// page needs no GPU, and the GL driver stays out of the process).
// `noSandbox` runs the page engine without its sandbox.
void prepareProcess(bool noSandbox);
// What must follow right after the application object is made: the C numeric
// locale that libmpv requires, and Qt's own Chinese strings (the dialog
// buttons read "确定" and "取消").
void afterApplicationCreated();

// True when the process runs with the rights of root.
bool runningAsRoot();

// Hands freed heap back to the system now, not at some later allocation.
void trimHeap();

} // namespace tonebird
