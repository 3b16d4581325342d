// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The real binary under a private Xvfb, fed pages that a service could plausibly send and a
// desktop session that ends, run as the test's own user and as an unprivileged one, so that Qt
// WebEngine's sandbox is on as it is for every real user. Whatever the pages and the session
// do, the program keeps its promises: no window but its own, every press sends both views, a
// 401 or 407 is the service's answer, the focus cycle holds, nothing is written or left
// running, nothing is printed, and the end of the display is a fatal stop, not a crash.
#include "common/outside_in.h"
#include "common/users.h"
#include "session/session_fixture.h"
#include "support/process.h"
#include "support/process_tree.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace outside_in;

// Every entry below `root` down to `depth` levels (0: the entries of root itself), with its
// modification time and size, leaving out the trees under `skipped`.
using Snapshot = std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>>;

Snapshot take(const fs::path& root, int depth, const std::vector<fs::path>& skipped) {
    Snapshot snapshot;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path path = it->path();
        if (std::any_of(skipped.begin(), skipped.end(), [&](const fs::path& skip) {
                return path == skip || path.string().starts_with(skip.string() + "/");
            })) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        const auto status = it->symlink_status(ignored);
        const auto size = fs::is_regular_file(status) ? it->file_size(ignored) : 0;
        snapshot[path.string()] = {it->last_write_time(ignored), size};
        if (it.depth() >= depth || fs::is_symlink(status)) it.disable_recursion_pending();
    }
    return snapshot;
}

// What was created or changed between two snapshots, one path a line.
std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string changes;
    for (const auto& [path, stamp] : after) {
        const auto found = before.find(path);
        if (found == before.end()) {
            changes += "\n  created " + path;
        } else if (found->second != stamp) {
            changes += "\n  changed " + path;
        }
    }
    return changes;
}

TEST_P(SessionTest, NoPageOpensAnotherWindowOrHoldsBackTheNextPress) {
    enum class Then { ClickInPage, KillRenderers };
    struct Case {
        const char* what;
        const char* keyword;  // typed into the keyword box
        const char* encoded;  // how it goes out; the page is served for this keyword only
        const char* name;     // the page's load beacon
        std::string body;
        Then then;
    };
    const std::string box = std::string("style=\"") + target + "\"";
    const Case cases[] = {
        {"a colour field, clicked", "1", "%31", "colour", "<input type=color " + box + ">",
         Then::ClickInPage},
        {"a leave handler, after a click in the page", "2", "%32", "leave",
         "<div " + box +
             ">Stay</div><script>addEventListener('beforeunload', "
             "e => { e.preventDefault(); e.returnValue = ''; });</script>",
         Then::ClickInPage},
        {"window.open at load and from a timer, with no click to answer", "3", "%33", "popups",
         "<div " + box +
             ">No new window</div><script>window.open('/popup-load'); "
             "setTimeout(() => window.open('/popup-timer'), 300);</script>",
         Then::ClickInPage},
        {"script dialogs, printing and a file field, clicked", "4", "%34", "dialogs",
         "<input type=file " + box +
             "><script>alert('a'); confirm('c'); prompt('p'); "
             "setTimeout(() => print(), 0);</script>",
         Then::ClickInPage},
        {"a script that never ends", "5", "%35", "endless",
         "<p>Busy.</p><script>addEventListener('load', () => "
         "setTimeout(() => { for (;;) {} }, 100));</script>",
         Then::ClickInPage},
        {"a renderer that died", "6", "%36", "crash", "<p>Doomed.</p>", Then::KillRenderers},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.setReply(std::string("&k=") + c.encoded + "&", Reply::html(page(c.name, c.body)));
        ASSERT_NO_FATAL_FAILURE(typeKeyword(c.keyword));
        service.clear();
        click(similarButtonSpot);
        ASSERT_TRUE(service.waitForRequest(std::string("/loaded-") + c.name + "-list", 20s))
            << "the page never loaded in the result view\n"
            << seen();
        std::this_thread::sleep_for(1s);  // and takes input
        if (c.then == Then::ClickInPage) click(inPage);
        if (c.then == Then::KillRenderers) {
            ASSERT_NO_FATAL_FAILURE(killRenderers());
        }
        std::this_thread::sleep_for(1500ms);
        expectOnlyTheWindow();
        EXPECT_FALSE(service.waitForRequest("/popup-", 0ms)) << "a new window loaded\n" << seen();
        ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
        expectOnlyTheWindow();
    }
    // A list page that is a download: nothing is saved, no window opens, the views stay usable.
    service.setReply("&k=%37&", Reply::attachment("list.bin"));
    ASSERT_NO_FATAL_FAILURE(typeKeyword("7"));
    service.clear();
    click(similarButtonSpot);
    EXPECT_TRUE(service.waitForRequest("&k=%37&", 20s)) << seen();
    std::this_thread::sleep_for(1500ms);
    expectOnlyTheWindow();
    ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
    // The service gone altogether: both views show their error pages, silently.
    service.stop();
    click(identicalButtonSpot);
    std::this_thread::sleep_for(3s);
    expectOnlyTheWindow();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stdout), "");
    EXPECT_EQ(program->captured(Stream::Stderr), "");
    EXPECT_TRUE(fs::is_empty(home->path())) << "something was written to the home directory";
}

TEST_P(SessionTest, AnAuthenticationChallengeIsAskedOnceAndTheServicesAnswerShows) {
    // The list page asks for a login, the statistics page for a proxy login; each answer's own
    // page tells the stand-in it is showing.
    Reply login = Reply::html(page("login", "<h1>Please log in</h1>"), 401);
    login.headers = {{"WWW-Authenticate", "Basic realm=\"service\""}};
    Reply proxyLogin = Reply::html(page("proxy-login", "<h1>Proxy login</h1>"), 407);
    proxyLogin.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
    ASSERT_NO_FATAL_FAILURE(start());
    service.setReply("sbcxListLB.jsp", login);
    service.setReply("sbcxListTJ.jsp", proxyLogin);
    service.clear();
    click(similarButtonSpot);
    EXPECT_TRUE(service.waitForRequest("/loaded-login-list", 20s)) << seen();
    std::this_thread::sleep_for(2s);
    int lists = 0;
    int statistics = 0;
    for (const RecordedRequest& r : service.requests()) {
        if (r.target == similarAbcList) ++lists;
        if (r.target == similarAbcStatistics) ++statistics;
        EXPECT_FALSE(r.header("Authorization")) << r.target;
        EXPECT_FALSE(r.header("Proxy-Authorization")) << r.target;
    }
    EXPECT_EQ(lists, 1) << seen();
    EXPECT_EQ(statistics, 1) << seen();
    expectOnlyTheWindow();
    service.clearReplies();
    ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// Both views ask the service for its Chinese pages, in the header that goes out on the wire.
TEST_P(SessionTest, BothViewsAskForChinesePages) {
    ASSERT_NO_FATAL_FAILURE(start());  // after a press of 近似查询 with "abc"
    for (const char* url : {similarAbcList, similarAbcStatistics}) {
        SCOPED_TRACE(url);
        const auto request = service.waitForRequest(url, 10s);
        ASSERT_TRUE(request) << seen();
        EXPECT_EQ(request->header("Accept-Language"), std::optional<std::string>("zh-CN"));
    }
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// A keyword whose escapes must be kept ("abc" goes out as %61%62%63) is sent on from inside
// the renderer each view already has: a press starts no renderer, and the request is the one a
// direct navigation makes, with no referrer. The pages shown meanwhile send their links to new
// windows and have replaced what a script would use to follow a link.
TEST_P(SessionTest, PressesThatKeepEscapesStartNoRendererAndSendNoReferrer) {
    const std::string hostile =
        "<base target=\"_blank\"><a href=\"/elsewhere\">elsewhere</a><script>"
        "HTMLAnchorElement.prototype.click = function () {};"
        "Document.prototype.createElementNS = function () { return null; };"
        "</script>";
    service.setReply("sbcxListLB.jsp", Reply::html(page("hostile", hostile)));
    service.setReply("sbcxListTJ.jsp", Reply::html(page("hostile", hostile)));
    ASSERT_NO_FATAL_FAILURE(start());  // after a press of 近似查询 with "abc"
    std::this_thread::sleep_for(1s);   // the start page's renderer has gone
    std::vector<pid_t> before = rendererPids(program->pid());
    std::sort(before.begin(), before.end());
    ASSERT_FALSE(before.empty());
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(::testing::Message() << "press " << press);
        ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
        for (const RecordedRequest& r : service.requests()) {
            if (r.target == similarAbcList || r.target == similarAbcStatistics) {
                EXPECT_FALSE(r.header("Referer")) << r.target;
            }
        }
        std::this_thread::sleep_for(300ms);
    }
    std::vector<pid_t> after = rendererPids(program->pid());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "a press started a renderer";
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// From the keyword box, Tab and Shift+Tab walk the whole cycle and come back to it. A focused
// button's Space presses it, and what is typed lands in the keyword box, which shows from
// outside where the focus is.
TEST_P(SessionTest, TabCycleHoldsAfterQueriesAndAfterARendererDied) {
    struct Stop {
        const char* control;
        const char* sent;  // the end of what Space sends there; nullptr for the result view
    };
    const Stop cycle[] = {
        {resultViewName, nullptr},
        {agencyButtonName, "&t=4&c=0&k=%61%62%63&l=2&b="},
        {applicantButtonName, "&t=2&c=0&k=%61%62%63&l=2&b="},
        {registrationButtonName, "&t=1&c=0&k=%61%62%63&l=2&b="},
        {similarButtonName, "&t=3&c=0&k=%61%62%63&l=2&b="},
        {identicalButtonName, "&c=0&t=0&k=%61%62%63&p=1&l=2&b="},
    };
    auto visit = [&](const Stop& stop, const char* key) {
        SCOPED_TRACE(std::string(key) + " to " + stop.control);
        ASSERT_TRUE(x->pressKey(key));
        std::this_thread::sleep_for(300ms);
        if (!stop.sent) return;
        service.clear();
        ASSERT_TRUE(x->pressKey("space"));
        const std::string sent = stop.sent;
        EXPECT_TRUE(service.waitForRequest(
            [&](const RecordedRequest& r) {
                return r.target.find("sbcxListLB.jsp") != std::string::npos &&
                       r.target.ends_with(sent);
            },
            10s))
            << seen();
    };
    // The last key of a walk brings the focus back to the keyword box, which selects its text
    // on the way in: "d" replaces it.
    auto expectBackInKeywordBox = [&](const char* key) {
        SCOPED_TRACE(std::string(key) + " back to 编辑框查询");
        ASSERT_TRUE(x->pressKey(key));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(x->typeText("d"));
        service.clear();
        click(similarButtonSpot);
        EXPECT_TRUE(service.waitForRequest("&t=3&c=0&k=%64&l=2&b=", 10s)) << seen();
        ASSERT_NO_FATAL_FAILURE(typeKeyword("abc"));
    };
    ASSERT_NO_FATAL_FAILURE(start());  // after a first query
    for (const char* moment : {"after queries", "after the renderers died"}) {
        SCOPED_TRACE(moment);
        click(keywordBoxSpot);
        for (const Stop& stop : cycle) ASSERT_NO_FATAL_FAILURE(visit(stop, "Tab"));
        ASSERT_NO_FATAL_FAILURE(expectBackInKeywordBox("Tab"));
        click(keywordBoxSpot);
        for (auto it = std::rbegin(cycle); it != std::rend(cycle); ++it) {
            ASSERT_NO_FATAL_FAILURE(visit(*it, "shift+Tab"));
        }
        ASSERT_NO_FATAL_FAILURE(expectBackInKeywordBox("shift+Tab"));
        ASSERT_NO_FATAL_FAILURE(killRenderers());
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// The X server ends (a logout) or the program's connection to it is cut: one line on stderr and
// status 255 at once, never a crash. Nothing registered to run at exit after the start runs (the
// browser engine's destructors would, while its threads still ran): the probe, the program with
// such a handler, says so on stderr if it does.
TEST_P(SessionTest, ADisplayThatGoesAwayIsAFatalStop) {
    enum class Way { ServerEnds, ConnectionKilled };
    const fs::path probe = CopyProgram(TALVIMER_LATE_EXIT_HANDLER_PROBE, binaryDirectory->path());
    const struct {
        Way way;
        const fs::path& which;
    } runs[] = {{Way::ServerEnds, binary}, {Way::ConnectionKilled, binary},
                {Way::ServerEnds, probe},  {Way::ConnectionKilled, probe},
                {Way::ServerEnds, binary}, {Way::ConnectionKilled, binary}};
    for (const auto& [way, which] : runs) {
        SCOPED_TRACE(way == Way::ServerEnds ? "the X server ends" : "the connection is killed");
        SCOPED_TRACE(which.filename().string());
        if (!display || !display->running()) {
            ASSERT_NO_FATAL_FAILURE(startDisplay());
        }
        ASSERT_NO_FATAL_FAILURE(start(which, {}));
        const pid_t pid = program->pid();
        const std::vector<ProcessEntry> before = DescendantsOf(pid);
        if (way == Way::ServerEnds) {
            x.reset();
            display->stop();
        } else {
            ASSERT_TRUE(x->killClient(*window));
        }
        const auto status = program->waitExit(10s);
        ASSERT_TRUE(status) << "still running after the display went away";
        EXPECT_EQ(*status, ExitStatus::exited(255));
        const std::string stderrText = program->captured(Stream::Stderr);
        EXPECT_TRUE(stderrText.starts_with("talvimer: fatal error: ")) << stderrText;
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        const auto left = LeftBehind(pid, before, display->running() ? display->pid() : 0);
        EXPECT_TRUE(left.empty()) << "left behind:" << Describe(left);
        program.reset();
        if (way == Way::ServerEnds) display.reset();
    }
}

// What `xdotool windowclose` does: the window is destroyed, so the program ends as if closed.
TEST_P(SessionTest, AWindowDestroyedFromOutsideEndsTheProcess) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(x->destroyWindow(*window));
    const auto status = program->waitExit(10s);
    ASSERT_TRUE(status) << "still running without its window";
    EXPECT_EQ(*status, ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// A desktop session: a session bus and a runtime directory. Start, queries, a download, the end:
// nothing appears or changes in the home directory, the user's home in the password database,
// /tmp or /var/tmp.
TEST_P(SessionTest, WritesNothingInADesktopSession) {
    const passwd* account = ::getpwuid(GetParam() == User::Unprivileged ? 65534 : ::geteuid());
    ASSERT_NE(account, nullptr);
    const fs::path accountHome = account->pw_dir;
    const std::string busAddress = "unix:path=" + (runtime->path() / "bus").string();
    std::vector<std::string> bus = {"dbus-daemon", "--session", "--nofork",
                                    "--address=" + busAddress};
    if (GetParam() == User::Unprivileged) {
        bus.insert(bus.begin(),
                   {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    }
    if (!IsExecutableInPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    ProcessOptions busOptions;
    busOptions.stdoutTo = Output::discard();
    busOptions.stderrTo = Output::discard();
    Process sessionBus(bus, busOptions);
    for (int i = 0; i < 250 && !fs::exists(runtime->path() / "bus"); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(runtime->path() / "bus")) << "the session bus did not start";

    const std::vector<fs::path> skipped = {home->path(), runtime->path(), binaryDirectory->path(),
                                           TALVIMER_SOURCE_DIR, TALVIMER_BUILD_DIR};
    auto takeAll = [&] {
        Snapshot all = take(accountHome, 3, skipped);
        all.merge(take("/tmp", 64, skipped));
        all.merge(take("/var/tmp", 64, skipped));
        return all;
    };
    const Snapshot before = takeAll();

    ASSERT_NO_FATAL_FAILURE(start({{"DBUS_SESSION_BUS_ADDRESS", busAddress}}));
    service.setReply("&k=%37&", Reply::attachment("list.bin"));
    ASSERT_NO_FATAL_FAILURE(typeKeyword("7"));
    click(identicalButtonSpot);
    EXPECT_TRUE(service.waitForRequest("&k=%37&", 20s)) << seen();
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");

    EXPECT_TRUE(fs::is_empty(home->path())) << "the home directory is no longer empty";
    EXPECT_EQ(changes(before, takeAll()), "");
}

// No session bus at all (a bare X session, a test run): whatever the libraries would start to
// have one, nothing is left running once the program has ended.
TEST_P(SessionTest, StartsNothingThatOutlivesItWithoutASessionBus) {
    ASSERT_NO_FATAL_FAILURE(start());
    const pid_t pid = program->pid();
    std::this_thread::sleep_for(1s);
    const std::vector<ProcessEntry> before = DescendantsOf(pid);
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    std::vector<ProcessEntry> left;
    for (int i = 0; i < 100; ++i) {
        left = LeftBehind(pid, before, display->pid());
        if (left.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(left.empty()) << "left behind:" << Describe(left);
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Users, SessionTest, ::testing::Values(User::Test, User::Unprivileged),
                         UserName);
