// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// When the X display goes away, Qt warns, then calls exit() while the browser engine's threads
// run, and its static destructors crash under them (Qt 6.4 and 6.8). The process ends at once.
#include "window/guards.h"

#include "window/fatal.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xcb/xcb.h>
// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

std::atomic<bool> armed = false;
std::mutex warningMutex;
char lastWarning[256] = {};
// Guarded by warningMutex: nothing looks at it once the application has closed it.
xcb_connection_t* displayConnection = nullptr;

void stopOnStrayExit() {
    if (!armed) return;
    std::lock_guard lock(warningMutex);
    FatalStop(lastWarning[0] ? lastWarning : "the program was ended while it was running");
}

}  // namespace

void StopWhenDisplayIsLost() {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        std::lock_guard lock(warningMutex);
        displayConnection = x11->connection();
        // Xlib calls the handler when its connection is gone; it must not return.
        XSetIOErrorHandler(
            [](Display*) -> int { FatalStop("the connection to the display was lost"); });
    }
    static const bool registered = std::atexit(stopOnStrayExit) == 0;
    armed = registered;
}

void DisarmDisplayLossStop() {
    armed = false;
    std::lock_guard lock(warningMutex);
    displayConnection = nullptr;
}

void NoteWarning(std::string_view message) {
    std::lock_guard lock(warningMutex);
    const std::size_t length = std::min(message.size(), sizeof lastWarning - 1);
    std::memcpy(lastWarning, message.data(), length);
    lastWarning[length] = '\0';
    if (displayConnection && xcb_connection_has_error(displayConnection)) FatalStop(lastWarning);
}
