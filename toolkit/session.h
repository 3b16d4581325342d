// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What keeps the program's promises whatever a page or the desktop session does: no window but
// the toolkit's own ever shows, a window destroyed from outside is closed like one the user
// closed, and a display that goes away is a fatal stop instead of a crash. Internal to the
// toolkit.
#pragma once

#include <string_view>

// Installs the guards on the application object; InitialiseToolkit calls it once the
// application object exists.
void InstallSessionGuards();

// Makes the loss of the X display connection, as Xlib reports it, a fatal stop instead of
// Xlib's own report and exit(). Kept apart: Xlib's macros clash with Qt's names.
void StopWhenDisplayIsLost();

// From here until ShutdownToolkit, an exit() from anywhere but the orderly exit (Qt's X11
// platform calls it when its display connection breaks) is a fatal stop: static destructors
// must not run under live windows.
void GuardAgainstStrayExit();
void EndGuardAgainstStrayExit();

// Remembers the last warning the toolkit dropped, so that a fatal stop caused by the platform
// can say why.
void RememberWarning(std::string_view message);
