// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The real talvimer binary under a private Xvfb, its web views sent through a loopback
// stand-in of the service, driven from outside as a user would.
#include "common/outside_in.h"
#include "query/query.h"
#include "support/process.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

using namespace outside_in;

// Cuts at the first '#'. That '#' ends the statistics tail, because an encoded keyword carries any
// '#' as %23; the list URL has none and comes back unchanged.
std::string withoutFragment(std::string url) {
    if (const auto hash = url.find('#'); hash != std::string::npos) url.resize(hash);
    return url;
}

class ProgramTest : public ::testing::Test {
protected:
    // A missing Xvfb skips the test, but an Xvfb that is present and fails to run is a failure.
    void SetUp() override {
        if (display.missing()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.running()) << display.error();
        x.emplace(display.name());
        ASSERT_TRUE(x->connected());
    }

    // Waits up to 30 s for a window with the main caption; if none appears, the failure carries
    // the program's stderr.
    void start(const char* binary = TALVIMER_BINARY) {
        const ProcessOptions options = ProgramOptions(display, service);
        program.emplace(std::vector<std::string>{binary}, options);
        window = x->findWindow(mainWindowCaption, 30s);
        ASSERT_TRUE(window) << "no window; stderr: " << program->captured(Stream::Stderr);
    }

    // The spot's coordinates are relative to the program's window, not the screen.
    void click(ClickSpot spot) { ASSERT_TRUE(x->click(*window, spot.x, spot.y)); }

    // Ctrl+A selects whatever the box holds, so the typed text replaces it; an empty keyword needs
    // BackSpace, because typing nothing would leave the old text in place.
    void typeKeyword(const std::string& keyword) {
        click(keywordBoxSpot);
        ASSERT_TRUE(x->pressKey("ctrl+a"));
        if (keyword.empty()) {
            ASSERT_TRUE(x->pressKey("BackSpace"));
        } else {
            ASSERT_TRUE(x->typeText(keyword));
        }
    }

    // Presses a button and waits for both of its requests; expects exactly the URLs the views
    // were sent, less the statistics URL's fragment, which never goes on the wire.
    void expectQuery(ClickSpot button, QueryKind kind, const std::string& encoded) {
        // Built by the same BuildRequestUrl under test, so each expectation matches the request
        // target byte for byte.
        const std::string list = BuildRequestUrl(kind, QueryPage::List, encoded).toStdString();
        const std::string statistics =
            withoutFragment(BuildRequestUrl(kind, QueryPage::Statistics, encoded).toStdString());
        // Cleared first, so requests from an earlier press cannot satisfy this press's waits.
        service.clear();
        click(button);
        const auto listRequest =
            service.waitForRequest([&](const RecordedRequest& r) { return r.target == list; }, 20s);
        const auto statisticsRequest = service.waitForRequest(
            [&](const RecordedRequest& r) { return r.target == statistics; }, 20s);
        EXPECT_TRUE(listRequest) << "list page never asked for: " << list << "\n" << seen();
        EXPECT_TRUE(statisticsRequest) << "statistics page never asked for: " << statistics << "\n"
                                       << seen();
        // The method is checked only for a request that was seen; the failure for a missing one is
        // already recorded above.
        if (listRequest) {
            EXPECT_EQ(listRequest->method, "GET");
        }
        if (statisticsRequest) {
            EXPECT_EQ(statisticsRequest->method, "GET");
        }
    }

    std::string seen() const { return Seen(service); }

    // The EXPECT records a failure when the escape close produced no exit status.
    ExitStatus closeWithEscape() {
        const auto status = CloseWithEscape(*x, *window, *program);
        EXPECT_TRUE(status) << "the program did not exit";
        return status.value_or(program->stop());
    }

    // Gives the program 15 s to exit on its own after a close request.
    ExitStatus waitForExit() {
        const auto status = program->waitExit(15s);
        EXPECT_TRUE(status) << "the program did not exit";
        return status.value_or(program->stop());
    }

    VirtualDisplay display;
    StandInService service;
    std::optional<XSession> x;
    std::optional<Process> program;
    std::optional<XWindow> window;
};

TEST_F(ProgramTest, ShowsItsWindowAndEscapeEndsWithStatusZeroPrintingNothing) {
    start();
    const auto geometry = x->geometry(*window);
    ASSERT_TRUE(geometry);
    // The window opens at its design size of 934 x 588, so the centred origin on the 1280 x 800
    // screen is (173, 106).
    EXPECT_EQ(geometry->width, 934);
    EXPECT_EQ(geometry->height, 588);
    // Centred on the 1280 x 800 screen by the truncating formula.
    EXPECT_EQ(geometry->x, (1280 - 934) / 2);
    EXPECT_EQ(geometry->y, (800 - 588) / 2);
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    // A clean run writes nothing to either stream.
    EXPECT_EQ(program->captured(Stream::Stdout), "");
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

TEST_F(ProgramTest, CloseRequestFromOutsideEndsWithStatusZero) {
    start();
    // The close comes from outside the program rather than through a key press, and must still end
    // it with status 0.
    ASSERT_TRUE(x->requestClose(*window));
    EXPECT_EQ(waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(x->waitUntilGone(*window, 5s));
}

TEST_F(ProgramTest, EveryButtonSendsBothRequestsByteForByte) {
    start();
    // Sent before any typing, with the keyword box's initial text: four characters of three UTF-8
    // bytes each, twelve escapes in all.
    expectQuery(similarButtonSpot, QueryKind::Similar, "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B");
    typeKeyword("abc");
    expectQuery(identicalButtonSpot, QueryKind::Identical, "%61%62%63");
    expectQuery(similarButtonSpot, QueryKind::Similar, "%61%62%63");
    expectQuery(registrationButtonSpot, QueryKind::RegistrationNumber, "%61%62%63");
    expectQuery(applicantButtonSpot, QueryKind::Applicant, "%61%62%63");
    expectQuery(agencyButtonSpot, QueryKind::Agency, "%61%62%63");
    typeKeyword("-._~");
    // Unreserved characters are escaped like any other byte, not passed through.
    expectQuery(similarButtonSpot, QueryKind::Similar, "%2D%2E%5F%7E");
    typeKeyword("A1 b");
    // A space becomes %20 rather than '+'.
    expectQuery(agencyButtonSpot, QueryKind::Agency, "%41%31%20%62");
    typeKeyword("");
    // An empty keyword still sends both requests, with nothing after "&k=".
    expectQuery(identicalButtonSpot, QueryKind::Identical, "");
    // Enter in the keyword box starts nothing.
    service.clear();
    typeKeyword("abc");
    // Return in the keyword box must start no query, so no sbcxList request may arrive within 2 s.
    ASSERT_TRUE(x->pressKey("Return"));
    EXPECT_FALSE(service.waitForRequest("sbcxList", 2s)) << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

TEST_F(ProgramTest, StartPageComesFromTheBuildsStartPage) {
    start(TALVIMER_START_PAGE_PROBE);
    const auto request = service.waitForRequest(
        [](const RecordedRequest& r) {
            return r.target == "http://start.talvimer.test/welcome.html";
        },
        20s);
    EXPECT_TRUE(request) << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// Whatever the service does, the next press goes out at once and the window stays usable.
TEST_F(ProgramTest, ServiceFaultsNeverHoldUpTheNextQuery) {
    struct Case {
        const char* what;
        Reply reply;
    };
    // Each fault is served to the Similar query, and the Agency query that follows it gets
    // ordinary pages again.
    const Case cases[] = {
        {"answering 500", Reply::serverError()},
        {"very slow", Reply::slow(10s)},
        {"a 10 MiB page", Reply::big()},
        {"a connection that never answers", Reply::hang()},
        {"a page whose script loops for ever", Reply::endlessScript()},
    };
    start();
    typeKeyword("abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.setDefaultReply(c.reply);
        expectQuery(similarButtonSpot, QueryKind::Similar, "%61%62%63");
        // Give the fault time to take hold in both views, then ask again.
        std::this_thread::sleep_for(1500ms);
        service.setDefaultReply(Reply::page());
        expectQuery(agencyButtonSpot, QueryKind::Agency, "%61%62%63");
    }
    // With nothing listening at all, a press must not stop Escape from ending the program with
    // status 0.
    service.stop();  // the service is gone altogether
    click(identicalButtonSpot);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

}  // namespace
