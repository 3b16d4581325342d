// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The real binary closed over and over under one private Xvfb, by each way a user has: Esc in
// the keyword box and a close request from outside (the close box's WM_DELETE_WINDOW), idle
// and while both views wait on pages that never finish. Every run must end with status 0
// within 5 s of the close and leave no process behind.
//
// TALVIMER_STRESS_RUNS=<n> changes the number of runs of each way (20).
#include "common/outside_in.h"
#include "query/query.h"
#include "support/process.h"
#include "support/process_tree.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

using namespace outside_in;

// How long the program may take to end after the close, and its helpers after it. Hang
// detectors only: the measured times are printed, not judged.
constexpr auto exitBound = 5s;
constexpr auto helpersBound = 5s;

int runsOfEachWay() {
    const char* text = std::getenv("TALVIMER_STRESS_RUNS");
    const int runs = text ? std::atoi(text) : 0;
    return runs > 0 ? runs : 20;
}

// The child's exit, seen without reaping it, so that its PID and process group stay reserved
// while what it left behind is looked for.
std::optional<siginfo_t> waitForExitUnreaped(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return info;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    std::vector<double> closeMs;    // from the close that worked to the program's exit
    std::vector<double> helpersMs;  // from the program's exit until its last helper had gone
    int repeatedCloses = 0;         // closes sent again because the first was not taken
    std::size_t mostHelpers = 0;    // the most processes seen below the program before a close
};

void print(const char* way, Figures figures) {
    auto summary = [](std::vector<double> values) {
        if (values.empty()) return std::string("-");
        std::sort(values.begin(), values.end());
        char text[96];
        std::snprintf(text, sizeof text, "min %.0f / median %.0f / max %.0f ms", values.front(),
                      values[values.size() / 2], values.back());
        return std::string(text);
    };
    std::printf(
        "%s: %zu runs; close to exit %s; exit to last helper gone %s; closes sent "
        "again %d; at most %zu helper processes\n",
        way, figures.closeMs.size(), summary(figures.closeMs).c_str(),
        summary(figures.helpersMs).c_str(), figures.repeatedCloses, figures.mostHelpers);
    std::fflush(stdout);
}

enum class CloseWay { Escape, CloseRequest };

class ClosePathsTest : public ::testing::Test {
protected:
    // One display and one stand-in serve every run of every way.
    static void SetUpTestSuite() {
        display = std::make_unique<VirtualDisplay>();
        service = std::make_unique<StandInService>();
        if (display->running()) x = std::make_unique<XSession>(display->name());
    }
    static void TearDownTestSuite() {
        x.reset();
        service.reset();
        display.reset();
    }

    void SetUp() override {
        if (display->missing()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display->running()) << display->error();
        ASSERT_TRUE(x && x->connected());
        service->clearReplies();
        service->clear();
    }

    void start() {
        const ProcessOptions options = ProgramOptions(*display, *service);
        program.emplace(std::vector<std::string>{TALVIMER_BINARY}, options);
        window = x->findWindow(mainWindowCaption, 30s);
        ASSERT_TRUE(window) << "no window; stderr: " << program->captured(Stream::Stderr);
    }

    // Presses a query button and waits until the stand-in holds both of its requests, which it
    // never answers. A window that has only just appeared may miss the first click.
    void startEndlessLoads() {
        const std::string list = BuildRequestUrl(QueryKind::Identical, QueryPage::List,
                                                 "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B")
                                     .toStdString();
        std::string statistics = BuildRequestUrl(QueryKind::Identical, QueryPage::Statistics,
                                                 "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B")
                                     .toStdString();
        statistics.pop_back();  // the fragment never goes on the wire
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_TRUE(x->click(*window, identicalButtonSpot.x, identicalButtonSpot.y));
            if (service->waitForRequest(list, 3s)) break;
        }
        EXPECT_TRUE(service->waitForRequest(
            [&](const RecordedRequest& r) { return r.target == list; }, 10s))
            << "the list page was never asked for";
        EXPECT_TRUE(service->waitForRequest(
            [&](const RecordedRequest& r) { return r.target == statistics; }, 10s))
            << "the statistics page was never asked for";
    }

    // Sends the close, again if the window has not gone a second later (a just-shown window
    // may miss the first input); returns when the one that worked was sent.
    Clock::time_point sendClose(CloseWay way, Figures& figures) {
        Clock::time_point sent{};
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) ++figures.repeatedCloses;
            if (way == CloseWay::Escape) {
                EXPECT_TRUE(x->click(*window, keywordBoxSpot.x, keywordBoxSpot.y));
                sent = Clock::now();
                EXPECT_TRUE(x->pressKey("Escape"));
            } else {
                sent = Clock::now();
                EXPECT_TRUE(x->requestClose(*window));
            }
            if (x->waitUntilGone(*window, 1s)) break;
        }
        return sent;
    }

    // One run: start, optionally leave both views loading for ever, close, and check the end.
    void run(CloseWay way, bool whileLoading, Figures& figures) {
        service->clear();
        service->setDefaultReply(whileLoading ? Reply::hang() : Reply::page());
        ASSERT_NO_FATAL_FAILURE(start());
        if (whileLoading) {
            ASSERT_NO_FATAL_FAILURE(startEndlessLoads());
        }
        const pid_t pid = program->pid();
        const std::vector<ProcessEntry> before = DescendantsOf(pid);
        figures.mostHelpers = std::max(figures.mostHelpers, before.size());

        const Clock::time_point sent = sendClose(way, figures);
        const auto exit = waitForExitUnreaped(pid, sent + exitBound);
        const Clock::time_point exited = Clock::now();
        ASSERT_TRUE(exit) << "still running " << exitBound.count() << " s after the close";
        figures.closeMs.push_back(milliseconds(exited - sent));
        EXPECT_EQ(exit->si_code, CLD_EXITED);
        EXPECT_EQ(exit->si_status, 0);

        // Helpers may take a moment to notice that the browser has gone.
        std::vector<ProcessEntry> left;
        const Clock::time_point helpersDeadline = exited + helpersBound;
        for (;;) {
            left = LeftBehind(pid, before, display->pid());
            if (left.empty() || Clock::now() >= helpersDeadline) break;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(left.empty()) << "left behind " << helpersBound.count()
                                  << " s after the exit:" << Describe(left);
        if (left.empty()) figures.helpersMs.push_back(milliseconds(Clock::now() - exited));

        // Reaping now finds nothing left to kill in the group.
        const auto status = program->waitExit(1s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, ExitStatus::exited(0));
        EXPECT_TRUE(x->waitUntilGone(*window, 1s));
        EXPECT_EQ(program->captured(Stream::Stdout), "");
        EXPECT_EQ(program->captured(Stream::Stderr), "");
        program.reset();
    }

    void runAll(const char* name, CloseWay way, bool whileLoading) {
        Figures figures;
        const int runs = runsOfEachWay();
        for (int i = 0; i < runs && !HasFailure(); ++i) {
            SCOPED_TRACE(::testing::Message() << name << ", run " << i + 1 << " of " << runs);
            run(way, whileLoading, figures);
        }
        print(name, figures);
    }

    static std::unique_ptr<VirtualDisplay> display;
    static std::unique_ptr<StandInService> service;
    static std::unique_ptr<XSession> x;
    std::optional<Process> program;
    std::optional<XWindow> window;
};

std::unique_ptr<VirtualDisplay> ClosePathsTest::display;
std::unique_ptr<StandInService> ClosePathsTest::service;
std::unique_ptr<XSession> ClosePathsTest::x;

TEST_F(ClosePathsTest, EscapeInTheKeywordBoxEndsWithStatusZeroAndNoProcessLeft) {
    runAll("Esc", CloseWay::Escape, false);
}

TEST_F(ClosePathsTest, CloseRequestFromOutsideEndsWithStatusZeroAndNoProcessLeft) {
    runAll("WM_DELETE_WINDOW", CloseWay::CloseRequest, false);
}

TEST_F(ClosePathsTest, EscapeWhileBothViewsLoadForEverEndsWithStatusZeroAndNoProcessLeft) {
    runAll("Esc while loading", CloseWay::Escape, true);
}

TEST_F(ClosePathsTest, CloseRequestWhileBothViewsLoadForEverEndsWithStatusZeroAndNoProcessLeft) {
    runAll("WM_DELETE_WINDOW while loading", CloseWay::CloseRequest, true);
}

}  // namespace
