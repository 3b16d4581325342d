// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "app/mainwindow.h"

#include "app/controls.h"
#include "layout/layout.h"
#include "layout/statusdate.h"
#include "query/query.h"

#include <array>
#include <string_view>

// The status bar's first part shows this text; the window header describes part 1 as the part that
// receives the date.
const char creditLine[] = "Talvimer 开发组 出品";

namespace {

// Two status parts of 200 px each. The second starts with no text.
constexpr std::array statusParts = {
    StatusPartDescription{200, creditLine},
    StatusPartDescription{200, ""},
};

// Stacking order, top first. Places are in the client area; sizes are outer sizes.
// clang-format off
constexpr std::array controls = {
    ControlDescription{.name = statusBarName, .kind = ControlKind::StatusBar,
        .left = 0, .top = 514, .width = 941, .height = 20,
        .takesFocus = false, .parts = statusParts,
        .spokenName = "状态栏", .description = "状态栏：制作者与今天的日期"},
    ControlDescription{.name = statisticsViewName, .kind = ControlKind::WebView,
        .left = 776, .top = 528, .width = 168, .height = 472,
        .enabled = false, .takesFocus = false, .textSizeLevel = 2,
        .spokenName = "统计信息", .description = "统计页：当前查询的统计结果，不接受输入"},
    ControlDescription{.name = keywordBoxName, .kind = ControlKind::EditBox,
        .left = 8, .top = 8, .width = 182, .height = 24, .text = "洪荒之力",
        .spokenName = "查询关键词", .description = "查询关键词：输入要查询的商标文字"},
    ControlDescription{.name = identicalButtonName, .kind = ControlKind::PushButton,
        .left = 198, .top = 8, .width = 88, .height = 24, .text = identicalButtonName,
        .description = "查询与关键词相同的商标"},
    ControlDescription{.name = similarButtonName, .kind = ControlKind::PushButton,
        .left = 286, .top = 8, .width = 88, .height = 24, .text = similarButtonName,
        .description = "查询与关键词近似的商标"},
    ControlDescription{.name = registrationButtonName, .kind = ControlKind::PushButton,
        .left = 382, .top = 8, .width = 88, .height = 24, .text = registrationButtonName,
        .description = "按注册号查询商标"},
    ControlDescription{.name = applicantButtonName, .kind = ControlKind::PushButton,
        .left = 478, .top = 8, .width = 104, .height = 24, .text = applicantButtonName,
        .description = "按申请人查询商标"},
    ControlDescription{.name = agencyButtonName, .kind = ControlKind::PushButton,
        .left = 590, .top = 8, .width = 104, .height = 24, .text = agencyButtonName,
        .description = "按代理机构查询商标"},
    ControlDescription{.name = resultViewName, .kind = ControlKind::WebView,
        .left = 0, .top = 0, .width = 928, .height = 504,
        .textSizeLevel = 0, .startPage = resultViewStartPage,
        .spokenName = "查询结果", .description = "查询结果：商标列表页"},
};
// clang-format on

// The middle of the named control at the design size.
constexpr ClickSpot middleOf(std::string_view name) {
    // The scan follows the stacking order of the table and returns on the first name that matches,
    // so a repeated name would resolve to its earlier entry.
    for (const auto& control : controls) {
        if (name == control.name) {
            // Integer halves of the outer size. For example, the keyword box gives 8 + 182/2 = 99
            // and 8 + 24/2 = 20, which is keywordBoxSpot {99, 20}, and the applicant button gives
            // 478 + 104/2 = 530.
            return {control.left + control.width / 2, control.top + control.height / 2};
        }
    }
    // A name that is not in the table yields a point that no spot in controls.h has, so the
    // matching static_assert fails at compile time.
    return {-1, -1};
}

// Tests click these spots from outside; they must follow the controls when the table changes.
static_assert(middleOf(keywordBoxName) == keywordBoxSpot);
// For example, 198 + 88/2 = 242. Moving or resizing a button without updating its spot in
// controls.h stops the build here.
static_assert(middleOf(identicalButtonName) == identicalButtonSpot);
static_assert(middleOf(similarButtonName) == similarButtonSpot);
static_assert(middleOf(registrationButtonName) == registrationButtonSpot);
static_assert(middleOf(applicantButtonName) == applicantButtonSpot);
static_assert(middleOf(agencyButtonName) == agencyButtonSpot);

// Runs once, on the window's Created event. The layout is recorded here, while every control still
// has its design place and size, so that later size changes have a reference.
void mainWindowCreated() {
    CaptureLayout();
    ShowDateInStatusBar();
}

// Bindings are matched by object name and event. Each query button passes its own QueryKind to
// RunQuery, and every resize of the main window reruns ApplyLayout.
constexpr std::array bindings = {
    EventBinding{mainWindowName, WindowEvent::Created, mainWindowCreated},
    EventBinding{mainWindowName, WindowEvent::SizeChanged, ApplyLayout},
    EventBinding{identicalButtonName, WindowEvent::Clicked, [] { RunQuery(QueryKind::Identical); }},
    EventBinding{similarButtonName, WindowEvent::Clicked, [] { RunQuery(QueryKind::Similar); }},
    EventBinding{registrationButtonName, WindowEvent::Clicked,
                 [] { RunQuery(QueryKind::RegistrationNumber); }},
    EventBinding{applicantButtonName, WindowEvent::Clicked, [] { RunQuery(QueryKind::Applicant); }},
    EventBinding{agencyButtonName, WindowEvent::Clicked, [] { RunQuery(QueryKind::Agency); }},
};

}  // namespace

// The outer size 934 × 588 is the design size that the click spots refer to. With escapeCloses
// set, pressing Escape closes the window.
const WindowDescription mainWindowDescription = {
    .name = mainWindowName,
    .caption = mainWindowCaption,
    .description = "商标查询：输入关键词后按下一个查询按钮",
    .icon = ":/talvimer/talvimer.svg",
    .width = 934,
    .height = 588,
    .escapeCloses = true,
    .controls = controls,
    .bindings = bindings,
};
