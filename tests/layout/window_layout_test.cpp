// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "common/window_fixture.h"

#include <QLabel>
#include <QTest>
#include <QWebEngineView>

#include <array>
#include <cstdlib>
#include <iterator>
#include <ostream>

// Failures show rectangles as numbers. Found through the argument's namespace, so it stays out
// of the anonymous one.
static void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", "
         << rect.height() << ")";
}

namespace {

using MainWindowLayout = MainWindowTest;

TEST_F(MainWindowLayout, ResizeScalesEveryControlAndBackToDesignRestoresIt) {
    // In the order of names below; the status bar docks itself to the bottom at full width.
    const char* names[] = {"状态条1",  "统计",       "编辑框查询",   "相同查询",     "近似查询",
                           "注册号码", "申请人查询", "代理机构查询", "超文本浏览框1"};
    using Rects = std::array<QRect, std::size(names)>;
    const Rects design = {{{0, 568, 934, 20},
                           {776, 528, 168, 472},
                           {8, 8, 182, 24},
                           {198, 8, 88, 24},
                           {286, 8, 88, 24},
                           {382, 8, 88, 24},
                           {478, 8, 104, 24},
                           {590, 8, 104, 24},
                           {0, 0, 928, 504}}};
    struct Step {
        const char* what;
        QSize client;
        Rects rects;
    };
    const Step steps[] = {
        {"design size", {934, 588}, design},
        {"double",
         {1868, 1176},
         {{{0, 1156, 1868, 20},
           {1552, 1056, 336, 944},
           {16, 16, 364, 48},
           {396, 16, 176, 48},
           {572, 16, 176, 48},
           {764, 16, 176, 48},
           {956, 16, 208, 48},
           {1180, 16, 208, 48},
           {0, 0, 1856, 1008}}}},
        // 343 / 588 narrowed to single precision is a little under 7 / 12, so heights that
        // come out whole in exact arithmetic (14, 294, 308) lose a pixel.
        {"odd size, single precision ratio",
         {1000, 343},
         {{{0, 323, 1000, 20},
           {830, 307, 179, 275},
           {8, 4, 194, 13},
           {211, 4, 94, 13},
           {306, 4, 94, 13},
           {408, 4, 94, 13},
           {511, 4, 111, 13},
           {631, 4, 111, 13},
           {0, 0, 993, 293}}}},
        {"back to design", {934, 588}, design},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        window->resize(step.client);
        ASSERT_EQ(window->size(), step.client);
        for (std::size_t k = 0; k < std::size(names); ++k) {
            SCOPED_TRACE(names[k]);
            EXPECT_EQ(control(names[k])->geometry(), step.rects[k]);
        }
    }
    for (const QLabel* part : control(statusBarName)->findChildren<QLabel*>()) {
        EXPECT_EQ(part->width(), 200);
        EXPECT_TRUE(control(statusBarName)->rect().contains(part->geometry()));
    }
}

TEST_F(MainWindowLayout, MinimiseMovesAllToOriginAndRestoreBringsThemBack) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* edit = control(keywordBoxName);
    window->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(control(resultViewName)->geometry(), QRect(0, 0, 0, 0));
    window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->geometry(), QRect(8, 8, 182, 24));
}

TEST_F(MainWindowLayout, WidgetsCreatedLaterAreNeverMovedAndGoneOnesAreHarmless) {
    auto* late = new QWidget(window);
    late->setGeometry(50, 60, 70, 80);
    late->show();
    delete control("近似查询");  // its record stays and must do nothing
    window->resize(1868, 1176);
    EXPECT_EQ(late->geometry(), QRect(50, 60, 70, 80));
    EXPECT_EQ(control("相同查询")->geometry(), QRect(396, 16, 176, 48));
}

// The suite also runs with QT_SCALE_FACTOR=2: the layout works in device-independent pixels,
// so every figure above holds whatever the device pixel ratio.
TEST_F(MainWindowLayout, WorksInDeviceIndependentPixels) {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale ? std::atof(scale) : 1.0);
    EXPECT_EQ(window->size(), QSize(934, 588));
    window->resize(1401, 882);
    EXPECT_EQ(control(resultViewName)->geometry(), QRect(0, 0, 1392, 756));
    EXPECT_EQ(control("代理机构查询")->geometry(), QRect(885, 12, 156, 36));
}

// Widgets made after the window (the web views' browsers) are not the layout's: a browser fills
// its view, whatever size the view is given.
TEST_F(MainWindowLayout, TheResultViewsBrowserFollowsItsView) {
    QWidget* browser = BrowserOf(control(resultViewName));
    window->resize(1868, 1176);
    EXPECT_EQ(control(resultViewName)->geometry(), QRect(0, 0, 1856, 1008));
    EXPECT_EQ(browser->geometry(), QRect(0, 0, 1856, 1008));
}

// The date is written once, when the window is made: nothing writes the part again, so it
// stays as it is across midnight.
TEST_F(MainWindowLayout, NothingWritesTheDateAgain) {
    QLabel* date = control(statusBarName)->findChildren<QLabel*>().at(1);
    date->setText(QStringLiteral("2017年2月1日"));
    window->resize(1000, 700);
    window->showMinimized();
    window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(date->text().toStdString(), "2017年2月1日");
}

}  // namespace
