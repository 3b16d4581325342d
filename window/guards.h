// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What keeps the program's promises on a desktop, whatever a page, a screen reader or the end of
// a session does; each in the file named after it.
#pragma once

#include <string_view>

// sessionguards.cpp: no window but the main window ever shows, the focus stays where the user
// put it, and a window destroyed from outside closes as the close box would close it.
void InstallSessionGuards();

// accessibility.cpp: the main window as a frame, the focus told as it comes into a web view
// (not at each move inside it), and the AT-SPI GetAll guard. Windows that web views draw into
// are kept off screen readers' list of top-level windows.
void RegisterAccessibility();
void KeepOffscreenWindowsFromScreenReaders();

// atspigetallguard.cpp: a screen reader's Properties.GetAll cannot crash Qt's AT-SPI bridge.
void GuardAtSpiGetAll();

// displayloss.cpp: a display that goes away (the X server ends, the connection is killed) is a
// fatal stop. Qt's X11 platform warns, then calls exit() while the browser engine's threads
// still run, and the engine's static destructors crash under them (Qt 6.4 and 6.8 alike). From
// StopWhenDisplayIsLost until DisarmDisplayLossStop, the display's loss and any exit() but the
// orderly one end the process through the fatal stop, saying the last warning (NoteWarning).
void StopWhenDisplayIsLost();
void DisarmDisplayLossStop();
void NoteWarning(std::string_view message);

// sharedglcontext.cpp: the shared OpenGL context Qt WebEngine needs, made unless there is one.
void MakeSharedOpenGLContext();
