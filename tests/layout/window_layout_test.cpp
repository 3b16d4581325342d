// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "common/window_fixture.h"
#include "layout/layout.h"
#include "layout/statusdate.h"
#include "query/encoder.h"
#include "toolkit/clock.h"

#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <ostream>
#include <vector>

// Failures show rectangles as numbers. Found through the argument's namespace, so it stays out
// of the anonymous one.
static void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", "
         << rect.height() << ")";
}

namespace {

using MainWindowLayout = MainWindowTest;

// Every descendant of the window in enumeration order: children from the top of the stacking
// order, each followed by its own descendants.
std::vector<QWidget*> descendants(QWidget* parent) {
    std::vector<QWidget*> all;
    const QObjectList children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow()) continue;
        all.push_back(child);
        const auto deeper = descendants(child);
        all.insert(all.end(), deeper.begin(), deeper.end());
    }
    return all;
}

TEST_F(MainWindowLayout, CapturesEveryDescendantInEnumerationOrderWithParentRelativeRects) {
    EXPECT_EQ(DesignClientSize->right, 934);
    EXPECT_EQ(DesignClientSize->bottom, 588);
    ASSERT_EQ(childWindowList->size(), childLayoutList->size());
    // The browsers come after the first frame, long after creation: only the controls are in
    // the lists, and each still stands at its place in the walk.
    ASSERT_EQ(childWindowList->size(), 9u);
    std::vector<QWidget*> recorded;
    for (const WindowHandle handle : *childWindowList) recorded.push_back(WidgetOf(handle));
    std::vector<QWidget*> walk = descendants(window);
    std::erase_if(walk, [&](QWidget* w) {
        return std::find(recorded.begin(), recorded.end(), w) == recorded.end();
    });
    EXPECT_EQ(recorded, walk);
    // The controls come first, top of the stacking order first; the status bar docks itself,
    // so what was recorded for it never shows.
    struct Expected {
        const char* name;
        QRect record;
    };
    const Expected controls[] = {
        {"状态条1", {}},
        {"统计", {776, 528, 168, 472}},
        {"编辑框查询", {8, 8, 182, 24}},
        {"相同查询", {198, 8, 88, 24}},
        {"近似查询", {286, 8, 88, 24}},
        {"注册号码", {382, 8, 88, 24}},
        {"申请人查询", {478, 8, 104, 24}},
        {"代理机构查询", {590, 8, 104, 24}},
        {"超文本浏览框1", {0, 0, 928, 504}},
    };
    for (std::size_t k = 0; k < std::size(controls); ++k) {
        SCOPED_TRACE(controls[k].name);
        const ChildLayout& record = *(*childLayoutList)[k];
        EXPECT_EQ(record.handle, (*childWindowList)[k]);
        EXPECT_EQ(record.handle, FindWindowNamed(controls[k].name));
        if (controls[k].record.isNull()) continue;
        EXPECT_EQ(QRect(record.left, record.top, record.width, record.height), controls[k].record);
    }
    // The result view's browser, made later, still fills its view after a resize.
    QWidget* browser = BrowserOf(control(resultViewName));
    window->resize(1868, 1176);
    EXPECT_EQ(control(resultViewName)->geometry(), QRect(0, 0, 1856, 1008));
    EXPECT_EQ(browser->geometry(), QRect(0, 0, 1856, 1008));
}

TEST_F(MainWindowLayout, DeeperDescendantsAreRecordedAndMovedLikeChildren) {
    // Inside the statistics view, which does not stand at the window's origin, so a place
    // measured from the window instead of from the parent shows.
    auto* view = control("统计");
    auto* inner = new QWidget(view);
    inner->setGeometry(10, 20, 30, 40);
    // Capture again over a window that has a grandchild from the start.
    ReleaseProgramState();
    CreateProgramState();
    CaptureLayout();
    const auto found = std::find(childWindowList->begin(), childWindowList->end(), HandleOf(inner));
    ASSERT_NE(found, childWindowList->end());
    EXPECT_GT(found - childWindowList->begin(),
              std::find(childWindowList->begin(), childWindowList->end(), HandleOf(view)) -
                  childWindowList->begin());
    const ChildLayout& record = *(*childLayoutList)[found - childWindowList->begin()];
    EXPECT_EQ(QRect(record.left, record.top, record.width, record.height), QRect(10, 20, 30, 40));
    window->resize(1868, 1176);
    EXPECT_EQ(view->geometry(), QRect(1552, 1056, 336, 944));
    EXPECT_EQ(inner->geometry(), QRect(20, 40, 60, 80));
}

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
    const QWidget* bar = control(statusBarName);
    EXPECT_EQ(StatusPartRect(bar, 0).width(), 200);
    EXPECT_EQ(StatusPartRect(bar, 1).width(), 200);
}

TEST_F(MainWindowLayout, SizeChangeAtDesignSizeLeavesEverythingInPlace) {
    std::vector<QRect> before;
    for (QWidget* w : descendants(window)) before.push_back(w->geometry());
    ApplyLayout();
    std::vector<QRect> after;
    for (QWidget* w : descendants(window)) after.push_back(w->geometry());
    EXPECT_EQ(before, after);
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
    EXPECT_EQ(ClientWidth(handle), 934);
    EXPECT_EQ(ClientHeight(handle), 588);
    window->resize(1401, 882);
    EXPECT_EQ(control(resultViewName)->geometry(), QRect(0, 0, 1392, 756));
    EXPECT_EQ(control("代理机构查询")->geometry(), QRect(885, 12, 156, 36));
}

TEST_F(MainWindowLayout, SizeChangeWithNothingRecordedMovesAndRecordsNothing) {
    // The state as it is before a capture: design 0 x 0, so neither ratio is finite, and no
    // records. A size change must neither move the controls that are there nor record them.
    ReleaseProgramState();
    CreateProgramState();
    window->resize(1868, 1176);
    ASSERT_EQ(window->size(), QSize(1868, 1176));
    ApplyLayout();
    EXPECT_TRUE(childWindowList->empty());
    EXPECT_TRUE(childLayoutList->empty());
    EXPECT_EQ(DesignClientSize->right, 0);
    EXPECT_EQ(DesignClientSize->bottom, 0);
    struct Expected {
        const char* name;
        QRect rect;
    };
    const Expected unmoved[] = {
        {"统计", {776, 528, 168, 472}},
        {"编辑框查询", {8, 8, 182, 24}},
        {"代理机构查询", {590, 8, 104, 24}},
        {"超文本浏览框1", {0, 0, 928, 504}},
    };
    for (const auto& e : unmoved) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(control(e.name)->geometry(), e.rect);
    }
}

// The date in the status bar.
std::time_t fixedNow = 0;
std::time_t fixedClock() {
    return fixedNow;
}

std::time_t utc(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

class StatusDateTest : public MainWindowTest {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);  // UTC+8 all year
        ::tzset();
        SetClockSourceForTesting(fixedClock);
        fixedNow = utc(2017, 2, 1, 4, 0);
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetClockSourceForTesting(nullptr);
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(StatusDateTest, LocalDateWithoutTimeOfDayAndCreditKept) {
    const QWidget* bar = control(statusBarName);
    EXPECT_EQ(StatusPartText(bar, 1).toStdString(), "2017年2月1日");
    EXPECT_EQ(StatusPartText(bar, 0).toStdString(), creditLine);

    struct Case {
        const char* what;
        std::time_t now;
        const char* expected;
    };
    const Case cases[] = {
        {"two-digit month and day", utc(2024, 12, 25, 6, 30), "2024年12月25日"},
        {"local date ahead of UTC", utc(2024, 12, 24, 20, 0), "2024年12月25日"},
        {"late evening local time, no time of day", utc(2017, 2, 1, 15, 59), "2017年2月1日"},
        {"local midnight", utc(2017, 1, 31, 16, 0), "2017年2月1日"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixedNow = c.now;
        ShowDateInStatusBar();
        EXPECT_EQ(StatusPartText(bar, 1).toStdString(), c.expected);
    }
}

TEST_F(StatusDateTest, DateStaysAsWrittenAcrossMidnight) {
    const QWidget* bar = control(statusBarName);
    fixedNow = utc(2017, 2, 1, 16, 1);  // the next local day has begun
    window->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(StatusPartText(bar, 1).toStdString(), "2017年2月1日");
}

TEST(DateTimeToTextTest, AddsTheTimeOfDayOnlyWhereItIsNotMidnight) {
    struct Case {
        LocalDateTime value;
        const char* expected;
    };
    const Case cases[] = {
        {{2017, 2, 1, 0, 0, 0}, "2017年2月1日"},
        {{2017, 2, 1, 9, 0, 0}, "2017年2月1日9时"},
        {{2017, 2, 1, 9, 5, 0}, "2017年2月1日9时5分"},
        {{2017, 2, 1, 0, 0, 7}, "2017年2月1日0时0分7秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The text is in code page 936: compare its UTF-8 form.
        EXPECT_EQ(TextToUtf8(DateTimeToText(c.value)), c.expected);
        EXPECT_EQ(TextToUtf8(DateTimeToText(AtMidnight(c.value))).find("时"), std::string::npos);
    }
}

}  // namespace
