// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The main window as the program's code and its tests name it: the window's object name and
// caption, its controls' object names and where a person clicks each control that takes input.
// Screen readers announce the spoken names of the window's description instead.
#pragma once

inline constexpr char mainWindowName[] = "MainWindow";
inline constexpr char mainWindowCaption[] = "Ostrevan专版-Talvimer2.0";

inline constexpr char statusBarName[] = "状态条1";
inline constexpr char statisticsViewName[] = "统计";
inline constexpr char keywordBoxName[] = "编辑框查询";
inline constexpr char resultViewName[] = "超文本浏览框1";

// Each query button is named by its caption.
inline constexpr char identicalButtonName[] = "相同查询";
inline constexpr char similarButtonName[] = "近似查询";
inline constexpr char registrationButtonName[] = "注册号码";
inline constexpr char applicantButtonName[] = "申请人查询";
inline constexpr char agencyButtonName[] = "代理机构查询";

// A point in the main window, in window coordinates at the design size.
struct ClickSpot {
    int x = 0;
    int y = 0;

    friend bool operator==(const ClickSpot&, const ClickSpot&) = default;
};

// The middle of each control; the window's description checks them against its rectangles.
inline constexpr ClickSpot keywordBoxSpot = {99, 20};
inline constexpr ClickSpot identicalButtonSpot = {242, 20};
inline constexpr ClickSpot similarButtonSpot = {330, 20};
inline constexpr ClickSpot registrationButtonSpot = {426, 20};
inline constexpr ClickSpot applicantButtonSpot = {530, 20};
inline constexpr ClickSpot agencyButtonSpot = {642, 20};
