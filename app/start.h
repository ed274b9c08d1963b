#pragma once

#include <QApplication>

#include <QString>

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
    // The process's part, named at the start of every line it logs
    // ("[player] ..."): the program's two processes, or both sides in one
    // process (the in-process tests and the benchmarks).
    QString role = QStringLiteral("player+window");
    // What the process's first line says about its engines beside Qt
    // ("libmpv 2.0"); none when empty.
    std::function<QString()> engines;
};

// The process's start up to a working application object: the log's line
// format (each line names the process), drawing in software, what
// `options.prepare` adds, the application object itself, the C numeric locale
// and Qt's Chinese strings, in that order; then the process's first line in
// the log (tonebird.start): the build, the process, Qt, its engines, the
// window system.
std::unique_ptr<QApplication> startApplication(int &argc, char **argv, const StartOptions &options = {});

} // namespace tonebird
