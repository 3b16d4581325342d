// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The window's and its controls' names and caption; each query button is named by its caption.
#pragma once

inline constexpr char mainWindowName[] = "MainWindow";
inline constexpr char mainWindowCaption[] = "Ostrevan专版-Talvimer2.0";

inline constexpr char statusBarName[] = "状态条1";
inline constexpr char statisticsViewName[] = "统计";
inline constexpr char keywordBoxName[] = "编辑框查询";
inline constexpr char identicalButtonName[] = "相同查询";
inline constexpr char similarButtonName[] = "近似查询";
inline constexpr char registrationButtonName[] = "注册号码";
inline constexpr char applicantButtonName[] = "申请人查询";
inline constexpr char agencyButtonName[] = "代理机构查询";
inline constexpr char resultViewName[] = "超文本浏览框1";

// Part 0 of the status bar; part 1 shows the date.
inline constexpr char creditLine[] = "Talvimer 开发组 出品";
