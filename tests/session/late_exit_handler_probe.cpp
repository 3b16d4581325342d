// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program as built, with an exit handler registered once its event loop runs, as a library
// loaded later (the browser engine) registers its static destructors. Should it ever run, it
// says so on stderr.
#include "window/start.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

void lateExitHandler() {
    constexpr std::string_view said = "late exit handler ran\n";
    ssize_t ignored = ::write(STDERR_FILENO, said.data(), said.size());
    (void)ignored;
}

// Runs as the application object is made; the handler follows from the event loop.
void registerLateExitHandler() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { std::atexit(lateExitHandler); });
}
Q_COREAPP_STARTUP_FUNCTION(registerLateExitHandler)

}  // namespace

int main() {
    return StartProgram(TALVIMER_START_PAGE);
}
