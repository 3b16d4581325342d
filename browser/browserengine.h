// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What a web view asks of the browser engine. The engine and everything that touches Qt
// WebEngine live in a library of their own, loaded once the window is on screen: linked into
// the program, Qt WebEngine's libraries alone would cost every start some 20 ms of dynamic
// loading before the first frame.
#pragma once

#include <QByteArray>

class QWidget;

class BrowserEngine {
public:
    // A browser (a QWebEngineView) inside view, its pages zoomed by zoomFactor.
    virtual QWidget* createBrowser(QWidget* view, double zoomFactor) = 0;
    // Sends the browser's main frame to url with every byte kept as given.
    virtual void navigate(QWidget* browser, const QByteArray& url) = 0;

protected:
    ~BrowserEngine() = default;
};

// The engine library's entry.
extern "C" BrowserEngine* TalvimerBrowserEngine();

// The engine, loaded on first use from beside the program or from its installed place; a
// program without it ends in the fatal stop.
BrowserEngine& LoadedBrowserEngine();
