// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What the toolkit asks of the browser engine. The engine and everything that touches Qt
// WebEngine live in a library of their own, loaded once the window is on screen: linked into
// the program, Qt WebEngine's libraries alone would cost every start some 20 ms of dynamic
// loading before the first frame.
#pragma once

#include <string>

class QWidget;

class BrowserEngine {
public:
    // A browser inside view, its pages zoomed by zoomFactor. Starts the engine on first use.
    virtual QWidget* createBrowser(QWidget* view, double zoomFactor) = 0;
    // Sends the browser's main frame to url with every byte kept as given.
    virtual void navigate(QWidget* browser, const std::string& url) = 0;

protected:
    ~BrowserEngine() = default;
};

// The engine library's entry.
extern "C" BrowserEngine* TalvimerBrowserEngine();

// The engine: the one a program linked in (UseLinkedBrowserEngine), else the library beside
// the program or in its installed place, loaded on first use. A program without it ends in the
// fatal stop.
BrowserEngine& LoadedBrowserEngine();
