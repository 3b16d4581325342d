// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What keeps the program's promises whatever a page, a screen reader or the session does; each
// in the file named after what it mends.
#pragma once

#include <string_view>

// sessionguards.cpp: no window but the main window shows, the focus stays where the user put
// it, a window destroyed from outside closes as the close box would close it.
void InstallSessionGuards();

// accessibility.cpp: the window as a frame, the focus told once as it enters a web view.
void RegisterAccessibility();
void KeepOffscreenWindowsFromScreenReaders();

// atspigetallguard.cpp: Properties.GetAll cannot crash Qt's AT-SPI bridge.
void GuardAtSpiGetAll();

// displayloss.cpp: from StopWhenDisplayIsLost until DisarmDisplayLossStop, losing the display
// or any exit() ends the process in the fatal stop, giving the last warning (NoteWarning).
void StopWhenDisplayIsLost();
void DisarmDisplayLossStop();
void NoteWarning(std::string_view message);

// sharedglcontext.cpp: the shared OpenGL context Qt WebEngine needs.
void MakeSharedOpenGLContext();
