// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// A real MainWindow on the offscreen platform, a new one for each test, with its web views sent
// through the stand-in service (Service()), where a test reads what they asked for.
#pragma once

#include "support/stand_in_service.h"
#include "window/controls.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The stand-in every web view of the test binary goes through.
testsupport::StandInService& Service();

// The browser inside a web view, once the view has been sent somewhere; nullptr before.
inline QWebEngineView* BrowserOf(const QWidget* view) {
    return view ? view->findChild<QWebEngineView*>() : nullptr;
}

// Runs the event loop until done() holds or the time runs out; returns whether it held. Not
// QTest::qWaitFor: its processEvents() and sleeps leave Qt WebEngine's work waiting, so that
// a navigation takes a second and more where the event loop gives it milliseconds.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(limit.count())) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Whether a closed window is gone: its deletion was posted from outside any event loop, so it is
// carried out here.
inline bool Gone(const QPointer<MainWindow>& window) {
    QCoreApplication::sendPostedEvents(window.data(), QEvent::DeferredDelete);
    return window.isNull();
}

// Runs the event loop for a while.
inline void RunFor(std::chrono::milliseconds duration) {
    WaitUntil([] { return false; }, duration);
}

// The URL as it reaches the wire: the fragment stays with the browser.
inline std::string OnTheWire(std::string url) {
    if (const auto hash = url.find('#'); hash != std::string::npos) url.resize(hash);
    return url;
}

// Whether the stand-in has seen a request for exactly `target`, waiting for it while the
// event loop runs.
inline bool Requested(const std::string& target,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto seen = [&] {
        for (const auto& request : Service().requests()) {
            if (request.target == target) return true;
        }
        return false;
    };
    return WaitUntil(seen, limit);
}

// Every request the stand-in has recorded, one a line, for a failure message.
inline std::string SeenRequests() {
    std::string all = "requests seen:";
    for (const auto& r : Service().requests()) all += "\n  " + r.target.substr(0, 300);
    return all;
}

// Waits until both web views show what they were last sent, as a person waits for the result
// before the next press. (Two loads in a view within milliseconds of each other can lose the
// second inside the browser engine.)
inline bool PagesShown(const QWidget* window) {
    return WaitUntil([window] {
        for (const char* name : {resultViewName, statisticsViewName}) {
            const QWebEngineView* browser =
                BrowserOf(window->findChild<QWidget*>(QString::fromUtf8(name)));
            if (browser && browser->page()->isLoading()) return false;
        }
        return true;
    });
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Service().clear();
        window = new MainWindow(TALVIMER_START_PAGE);
        window->show();
        // As a user meets it: the first frame painted and the start page on its way.
        ASSERT_TRUE(WaitUntil([&] { return BrowserOf(control(resultViewName)) != nullptr; }));
    }

    void TearDown() override {
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Widget = QWidget>
    Widget* control(std::string_view name) const {
        return window ? window->findChild<Widget*>(QString::fromUtf8(name)) : nullptr;
    }

    QPointer<MainWindow> window;
};
