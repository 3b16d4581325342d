// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// A library loaded once the window is on screen: linked in, it would cost every start ~20 ms.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

class BrowserEngine {
public:
    // The longest URL the engine sends (Chromium's limit); a longer one it drops silently.
    static constexpr qsizetype maxUrlLength = 2 * 1024 * 1024;

    // A browser (a QWebEngineView) inside view, its pages zoomed by zoomFactor.
    virtual QWidget* createBrowser(QWidget* view, double zoomFactor) = 0;
    // Sends the browser's main frame to url with every byte kept as given.
    virtual void navigate(QWidget* browser, const QByteArray& url) = 0;
    // Shows a page of the program's own that says text, sending nothing.
    virtual void showMessage(QWidget* browser, const QString& text) = 0;

protected:
    ~BrowserEngine() = default;
};

// The engine library's entry.
extern "C" BrowserEngine* TalvimerBrowserEngine();

// Loaded on first use from beside the program or its installed place, else the fatal stop.
BrowserEngine& LoadedBrowserEngine();
