#pragma once

#include <QApplication>

#include <functional>
#include <memory>

namespace tonebird {

// How a process of ours starts. The program takes the defaults from its
// command line; tests and benchmarks set what they need, so that all of them
// run the same start-up.
struct StartOptions {
    // Run the page engine without its sandbox (--no-sandbox).
    bool noSandbox = false;
    // Called after each step of the start with the step's name; benchmarks
    // time the steps with it.
    std::function<void(const char *step)> step;
    // What the process settles before the application object exists, beyond
    // what every process does (a process that shows pages prepares the page
    // engine).
    std::function<void()> prepare;
};

// The process's start up to a working application object: drawing in
// software, what `options.prepare` adds, the application object itself, the
// C numeric locale and Qt's Chinese strings, in that order.
std::unique_ptr<QApplication> startApplication(int &argc, char **argv, const StartOptions &options = {});

} // namespace tonebird
