// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What keeps the program's promises whatever a page, a screen reader or the session does.
#pragma once

#include <string_view>

// sessionguards.cpp: no other window shows, the focus stays put, a destroyed window closes.
void InstallSessionGuards();

// accessibility.cpp: the window as a frame, the focus told once as it enters a web view.
void RegisterAccessibility();
void KeepOffscreenWindowsFromScreenReaders();

// atspigetallguard.cpp: Properties.GetAll cannot crash Qt's AT-SPI bridge.
void GuardAtSpiGetAll();

// displayloss.cpp: until disarmed, a lost display or exit() is a fatal stop with the last warning.
void StopWhenDisplayIsLost();
void DisarmDisplayLossStop();
void NoteWarning(std::string_view message);

// sharedglcontext.cpp: the shared OpenGL context Qt WebEngine needs.
void MakeSharedOpenGLContext();
