// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QApplication>

#include <memory>

// The application object, ready for the window and its web views: Chinese, quiet, writing
// nothing, the sandbox off only for root, the guards of a session installed.
std::unique_ptr<QApplication> InitialiseToolkit();

// The toolkit, MainWindow with startPage, the event loop: 0 once the window is closed.
int StartProgram(const QByteArray& startPage);
