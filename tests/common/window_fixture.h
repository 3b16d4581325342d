// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// A real MainWindow on the offscreen platform, with fresh program state for each test.
#pragma once

#include "app/controls.h"
#include "app/mainwindow.h"
#include "app/state.h"
#include "toolkit/inprocess.h"
#include "toolkit/window.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

// The browser of a web view, made on first use.
inline QWebEngineView* BrowserOf(QWidget* view) {
    return qobject_cast<QWebEngineView*>(BrowserWidgetOf(view));
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateProgramState();
        handle = CreateWindowFromDescription(mainWindowDescription);
        ASSERT_NE(handle, 0u);
        window = WidgetOf(handle);
        ASSERT_NE(window, nullptr);
        // As a user meets it: the first frame painted and the start page on its way.
        ASSERT_TRUE(waitUntil([&] { return SendCount(control(resultViewName)) > 0; }));
    }

    void TearDown() override {
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseProgramState();
    }

    template <typename Widget = QWidget>
    Widget* control(std::string_view name) const {
        return qobject_cast<Widget*>(WidgetOf(FindWindowNamed(name)));
    }

    // Processes events until done() holds or the time runs out; returns whether it held.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return QTest::qWaitFor(done, static_cast<int>(limit.count()));
    }

    WindowHandle handle = 0;
    QPointer<QWidget> window;
};
