// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program's start.
#pragma once

#include <QApplication>

#include <memory>

// The application object, made ready for the window and its web views: Chinese whatever the
// locale, quiet, writing nothing, Qt WebEngine's sandbox off only when the effective user is
// root, browser flags the environment already holds kept, and the guards of a session
// installed.
std::unique_ptr<QApplication> InitialiseToolkit();

// The program's entry: the toolkit, MainWindow, the event loop. Returns 0 once the window has
// been closed; a display that goes away is a fatal stop instead.
int StartProgram();
