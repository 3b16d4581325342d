// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What a test driving the real binary from outside needs beside the window's names
// (window/controls.h): where a person clicks each control that takes input, how to start the
// program on a virtual display with its views sent through the stand-in, and how to close it.
#pragma once

#include "support/process.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"
#include "window/controls.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

// A point in the main window, in window coordinates at the design size.
struct ClickSpot {
    int x = 0;
    int y = 0;
};

// The middle of each control that takes input.
inline constexpr ClickSpot keywordBoxSpot = {99, 20};
inline constexpr ClickSpot identicalButtonSpot = {242, 20};
inline constexpr ClickSpot similarButtonSpot = {330, 20};
inline constexpr ClickSpot registrationButtonSpot = {426, 20};
inline constexpr ClickSpot applicantButtonSpot = {530, 20};
inline constexpr ClickSpot agencyButtonSpot = {642, 20};

// Today's local date as the status bar shows it: "2026年12月12日", no leading zeros.
inline std::string TodayAsShown() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900) + "年" + std::to_string(local.tm_mon + 1) + "月" +
           std::to_string(local.tm_mday) + "日";
}

namespace outside_in {

// What a press of 近似查询 with the keyword "abc" sends, on the wire (the statistics URL's "#"
// never reaches it).
inline constexpr char similarAbcList[] =
    "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
    "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
    "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0&k=%61%62%63&l=2&b=";
inline constexpr char similarAbcStatistics[] =
    "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
    "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
    "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0&k=%61%62%63&l=2&b=";

// The program's environment: the display, browser traffic through the stand-in, and nothing
// that would choose another platform; its output is captured so a test can show or check it.
inline testsupport::ProcessOptions ProgramOptions(const testsupport::VirtualDisplay& display,
                                                  const testsupport::StandInService& service) {
    testsupport::ProcessOptions options;
    options.setEnvironment = {{"DISPLAY", display.name()},
                              {"QTWEBENGINE_CHROMIUM_FLAGS", service.chromiumFlags()}};
    options.unsetEnvironment = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    options.stdoutTo = testsupport::Output::capture();
    options.stderrTo = testsupport::Output::capture();
    return options;
}

// Every request the stand-in has recorded, one a line, for a failure message.
inline std::string Seen(const testsupport::StandInService& service) {
    std::string all = "requests seen:";
    for (const auto& r : service.requests()) all += "\n  " + r.method + " " + r.target;
    return all;
}

// Esc in the keyword box, pressed again a few times while the program runs (a window that has
// only just appeared may not take input yet). The exit status, or nullopt if it never ended.
inline std::optional<testsupport::ExitStatus> CloseWithEscape(testsupport::XSession& x,
                                                              testsupport::XWindow window,
                                                              testsupport::Process& program) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.click(window, keywordBoxSpot.x, keywordBoxSpot.y);
        x.pressKey("Escape");
        if (auto status = program.waitExit(3s)) return status;
    }
    return program.waitExit(10s);
}

}  // namespace outside_in
