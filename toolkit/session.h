// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What keeps the program's promises whatever a page or the desktop session does: no window but
// the toolkit's own ever shows, a window destroyed from outside is closed like one the user
// closed, and a display that goes away is a fatal stop instead of a crash. Internal to the
// toolkit.
#pragma once

#include <string_view>

// Installs the guards on the application object and arms the stray-exit guard: from here until
// DisarmStrayExitGuard, an exit() from anywhere but the orderly exit is a fatal stop, since
// static destructors must not run under live windows. It runs after the exit handlers of
// libraries loaded since, so a known exit() is stopped before it happens (RememberWarning).
// InitialiseToolkit calls it once the application object exists; ShutdownToolkit disarms.
void InstallSessionGuards();
void DisarmStrayExitGuard();

// Makes the loss of the X display connection, as Xlib reports it, a fatal stop instead of
// Xlib's own report and exit(). Kept apart: Xlib's macros clash with Qt's names.
void StopWhenDisplayIsLost();

// Remembers the last warning the toolkit dropped, so that a fatal stop caused by the platform
// can say why. The warning that the display connection broke is the fatal stop itself: Qt's
// exit() would follow, running the exit handlers of libraries loaded since (the browser
// engine's) before the guard.
void RememberWarning(std::string_view message);
