// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Pages that try to steer, watch, stop or reach what the program does, shown by the real binary
// under a private Xvfb, as the test's own user and as an unprivileged one (sandbox on). The
// start page lies on a site other than the service's, as does a page a link leads to.
#include "session/session_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace outside_in;

// What a press of 近似查询 with "%$!" sends: its escapes are of reserved characters, which QUrl
// keeps, so its URLs load directly. (Typed Chinese can lose a character to libxdo's keymap
// changes under load; these keys are on the keymap.)
constexpr char similarDirectList[] =
    "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
    "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
    "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0&k=%25%24%21&l=2&b=";
constexpr char similarDirectStatistics[] =
    "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
    "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
    "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0&k=%25%24%21&l=2&b=";

// A page that tells the stand-in "/beacon-<name>" once it has loaded, with `script` in it.
std::string beaconPage(const std::string& name, const std::string& script,
                       const std::string& body = "") {
    return "<!DOCTYPE html><meta charset=\"utf-8\"><title>" + name + "</title>" + body +
           "<script>function beacon(what) { new Image().src = '/beacon-' + what; }" + script +
           "\naddEventListener('load', () => beacon('" + name + "'));</script>";
}

class HostileTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        probe = CopyProgram(TALVIMER_START_PAGE_PROBE, binaryDirectory->path());
        pressOnStart = false;
    }

    // Starts the program, its start page `script` on a site not the service's.
    void startWith(const std::string& script) {
        service.setReply("start.talvimer.test/welcome.html",
                         Reply::html(beaconPage("start", script, clickBox)));
        ASSERT_NO_FATAL_FAILURE(start(probe, {}));
        ASSERT_TRUE(service.waitForRequest("/beacon-start", 20s)) << seen();
        std::this_thread::sleep_for(500ms);
    }

    // Presses 近似查询 with keyword; both requests are on the wire byte for byte and the result
    // view shows the list page ("/beacon-list").
    void expectPressLands(const char* keyword, const char* list, const char* statistics) {
        ASSERT_NO_FATAL_FAILURE(typeKeyword(keyword));
        service.clear();
        click(similarButtonSpot);
        for (const char* url : {list, statistics}) {
            EXPECT_TRUE(service.waitForRequest(
                [url](const RecordedRequest& r) { return r.target == url; }, 10s))
                << url << "\n"
                << seen();
        }
        EXPECT_TRUE(service.waitForRequest("/beacon-list", 10s))
            << "the result view does not show the list page\n"
            << seen();
    }

    // The query never reached a page: no beacon carries the list's page name or the key.
    void expectNoPageSawAQuery() {
        for (const RecordedRequest& r : service.requests()) {
            if (r.target.find("/beacon-") == std::string::npos) continue;
            EXPECT_EQ(r.target.find("sbcxList"), std::string::npos) << r.target;
            EXPECT_EQ(r.target.find("e3a90b52d41c8f06"), std::string::npos) << r.target;
        }
    }

    // The link in a page (its box lies under inPage) to a page on another site.
    void followLinkAway() {
        click(inPage);
        ASSERT_TRUE(service.waitForRequest("/beacon-away", 10s)) << "the link was not followed\n"
                                                                 << seen();
        std::this_thread::sleep_for(300ms);
    }

    // A spot in the result view clear of the link box and of the controls above the view.
    static constexpr ClickSpot pageBackground = {700, 400};
    static constexpr char clickBox[] =
        "<div style=\"position:absolute;left:100px;top:100px;width:400px;height:200px\">"
        "<a id=away href=\"http://other.talvimer.test/away\" style=\"display:block;height:100%\">"
        "away</a></div>";
    fs::path probe;
};

// A page's leave handlers, timers and navigation listeners neither stop, redirect nor see a
// press, from the start page and from a page a link led to, both on other sites than the
// service's: with "abc" (whose escapes need a staged navigation) and with "%$!" (whose URLs
// load directly).
TEST_P(HostileTest, PagesCannotStopRedirectOrSeeAPress) {
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"window.stop in a leave handler", "addEventListener('beforeunload', () => stop());"},
        {"a new address from a leave handler, at once and from a timer",
         "addEventListener('beforeunload', () => { location.href = '/elsewhere'; "
         "setTimeout(() => { location.href = '/elsewhere'; }, 0); });"},
        {"window.stop every millisecond",
         "addEventListener('load', () => setTimeout(() => setInterval(() => stop(), 1), 200));"},
        {"a navigation listener that reports and cancels",
         "if (window.navigation) navigation.addEventListener('navigate', e => { "
         "beacon('saw?' + encodeURIComponent(e.destination.url)); e.preventDefault(); });"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The service's pages (the program's counterpart) only lead on.
        service.setReply("sbcxListTJ.jsp", Reply::html("<p>statistics"));
        service.setReply("sbcxListLB.jsp", Reply::html(beaconPage("list", "", clickBox)));
        service.setReply("other.talvimer.test/away",
                         Reply::html(beaconPage("away", c.script, clickBox)));
        service.setReply("/elsewhere", Reply::html(beaconPage("elsewhere", "")));
        ASSERT_NO_FATAL_FAILURE(startWith(c.script));
        // Each hostile page has had the user's click, as after reading it.
        click(pageBackground);
        ASSERT_NO_FATAL_FAILURE(expectPressLands("abc", similarAbcList, similarAbcStatistics));
        ASSERT_NO_FATAL_FAILURE(followLinkAway());
        click(pageBackground);
        ASSERT_NO_FATAL_FAILURE(expectPressLands("abc", similarAbcList, similarAbcStatistics));
        ASSERT_NO_FATAL_FAILURE(followLinkAway());
        click(pageBackground);
        ASSERT_NO_FATAL_FAILURE(
            expectPressLands("%$!", similarDirectList, similarDirectStatistics));
        expectNoPageSawAQuery();
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(service.waitForRequest("/beacon-elsewhere", 0ms)) << seen();
        EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
        EXPECT_EQ(program->captured(Stream::Stderr), "");
        program.reset();
        service.clearReplies();
    }
}

// A page that asks for the program's staging pages by every name it can guess, while it stops
// every load, takes none of them: a press from it lands all the same.
TEST_P(HostileTest, APageCannotTakeTheStagingPage) {
    service.setReply("sbcxListTJ.jsp", Reply::html("<p>statistics"));
    service.setReply("sbcxListLB.jsp", Reply::html(beaconPage("list", "")));
    ASSERT_NO_FATAL_FAILURE(startWith(
        "addEventListener('load', () => { setTimeout(() => setInterval(() => stop(), 1), 200);"
        " setInterval(() => { for (let i = 1; i <= 20; ++i) {"
        " const frame = document.createElement('iframe'); frame.src = 'talvimer-navigate:' + i;"
        " document.body.append(frame); setTimeout(() => frame.remove(), 50); } }, 10); });"));
    click(pageBackground);
    ASSERT_NO_FATAL_FAILURE(expectPressLands("abc", similarAbcList, similarAbcStatistics));
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// A page of the service's own site whose script never ends holds up no press: the next press,
// whose URLs load directly, shows its page within seconds.
TEST_P(HostileTest, AStuckPageOfTheServiceHoldsUpNoPress) {
    service.setReply("sbcxListTJ.jsp", Reply::html("<p>statistics"));
    service.setReply("k=%25%24%21", Reply::html(beaconPage("stuck",
                                                           "addEventListener('load', "
                                                           "() => setTimeout(() => { "
                                                           "for (;;) {} }, 100));")));
    service.setReply("sbcxListLB.jsp", Reply::html(beaconPage("list", "")));
    ASSERT_NO_FATAL_FAILURE(startWith(""));
    ASSERT_NO_FATAL_FAILURE(typeKeyword("%$!"));
    click(similarButtonSpot);
    ASSERT_TRUE(service.waitForRequest("/beacon-stuck", 10s)) << seen();
    std::this_thread::sleep_for(500ms);  // in its endless loop
    // The empty keyword: both URLs load directly.
    click(keywordBoxSpot);
    ASSERT_TRUE(x->pressKey("ctrl+a"));
    ASSERT_TRUE(x->pressKey("BackSpace"));
    service.clear();
    click(similarButtonSpot);
    EXPECT_TRUE(service.waitForRequest("/beacon-list", 5s)) << "the press never showed its page\n"
                                                            << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// The program's own resources and pages are out of reach: a page can neither load them as an
// image, script, style sheet or by fetch, nor read their pixels, nor go to them itself or by a
// redirect (the page stays where it is).
TEST_P(HostileTest, PagesCannotReachTheProgramsOwnResources) {
    service.setReply("/to-own-page",
                     Reply{302, "text/html", "", {{"Location", "qrc:/talvimer/welcome.html"}}});
    service.setReply("/redirected",
                     Reply::html(beaconPage("redirecting",
                                            "setTimeout(() => { location.href = "
                                            "'/to-own-page'; setTimeout(() => "
                                            "beacon('stayed-after-redirect'), 1500); }, 100);")));
    ASSERT_NO_FATAL_FAILURE(startWith(
        "const reached = what => beacon('reached-' + what);"
        "const image = new Image(); image.onload = () => { reached('image');"
        " const canvas = document.createElement('canvas'); canvas.width = canvas.height = 8;"
        " const context = canvas.getContext('2d'); context.drawImage(image, 0, 0);"
        " try { context.getImageData(0, 0, 8, 8); reached('pixels'); } catch (e) {} };"
        "image.src = 'qrc:/talvimer/talvimer.svg';"
        "const script = document.createElement('script'); script.onload = () => reached('script');"
        "script.src = 'qrc:/talvimer/welcome.html'; document.head.append(script);"
        "const sheet = document.createElement('link'); sheet.rel = 'stylesheet';"
        "sheet.onload = () => reached('sheet'); sheet.href = 'qrc:/talvimer/welcome.html';"
        "document.head.append(sheet);"
        "for (const url of ['qrc:/talvimer/talvimer.svg', 'talvimer-navigate:1'])"
        " fetch(url).then(() => reached('fetch'), () => {});"
        "setTimeout(() => { location.href = 'qrc:/talvimer/welcome.html';"
        " setTimeout(() => { beacon('stayed'); location.href = '/redirected'; }, 1500); }, "
        "1000);"));
    EXPECT_TRUE(service.waitForRequest("/beacon-stayed", 10s)) << seen();
    EXPECT_TRUE(service.waitForRequest("/beacon-stayed-after-redirect", 10s)) << seen();
    for (const RecordedRequest& r : service.requests()) {
        EXPECT_EQ(r.target.find("/beacon-reached-"), std::string::npos) << r.target;
    }
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// A keyword as long as the engine takes (the statistics URL, the longer, exactly 2 MiB) sends
// both views; one character more sends nothing, and the program goes on answering presses.
TEST_P(HostileTest, AKeywordUpToTheEnginesLimitIsSentBeyondItNothing) {
    if (!IsExecutableInPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    constexpr std::size_t limit = 2 * 1024 * 1024;
    const std::string list = similarAbcList;
    const std::string statistics = similarAbcStatistics;
    const std::size_t at = list.find("%61%62%63");
    // Each "a" goes out as "%61"; the statistics URL ends in "#" besides.
    const std::size_t longest = (limit - (statistics.size() - 9 + 1)) / 3;
    service.setReply("sbcxListTJ.jsp", Reply::html("<p>statistics"));
    service.setReply("sbcxListLB.jsp", Reply::html(beaconPage("list", "")));
    ASSERT_NO_FATAL_FAILURE(startWith(""));
    const fs::path text = binaryDirectory->path() / "keyword.txt";
    std::vector<std::string> views;
    for (const std::size_t length : {longest, longest + 1}) {
        SCOPED_TRACE(length);
        std::ofstream(text, std::ios::binary) << std::string(length, 'a');
        Process clipboard = pasteIntoKeywordBox(text);
        std::this_thread::sleep_for(2s);  // two megabytes into the box
        service.clear();
        click(similarButtonSpot);
        std::string escapes;
        for (std::size_t i = 0; i < length; ++i) escapes += "%61";
        const auto sent = [&](const std::string& abc) {
            const std::string url = abc.substr(0, at) + escapes + abc.substr(at + 9);
            return service.waitForRequest(
                [&url](const RecordedRequest& r) { return r.target == url; }, 20s);
        };
        if (length == longest) {
            EXPECT_TRUE(sent(list)) << "the list URL was not sent";
            EXPECT_TRUE(sent(statistics)) << "the statistics URL was not sent";
        } else {
            std::this_thread::sleep_for(3s);
            EXPECT_FALSE(service.waitForRequest("sbcxList", 0ms)) << "a URL was sent";
        }
        // The result view below the controls: the blank list page, then the message.
        const fs::path shot = binaryDirectory->path() / ("view-" + std::to_string(length) + ".png");
        ASSERT_TRUE(x->screenshot(*window, shot.string()));
        views.push_back(pixels(shot, 0, 40, 900, 120));
        clipboard.stop();
    }
    ASSERT_EQ(views.size(), 2u);
    EXPECT_GT(differing(views[0], views[1]), 100) << "the result view shows no message";
    ASSERT_NO_FATAL_FAILURE(expectPressLands("abc", similarAbcList, similarAbcStatistics));
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// Whatever storage a page asks for, nothing is written: the home directory stays empty, and
// nothing is left in it after the program has gone.
TEST_P(HostileTest, StorageWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(startWith(
        "const done = what => beacon('stored-' + what);"
        "const open = indexedDB.open('talvimer-test', 1);"
        "open.onupgradeneeded = () => open.result.createObjectStore('things');"
        "open.onsuccess = () => { const t = open.result.transaction('things', 'readwrite');"
        " t.objectStore('things').put('x'.repeat(100000), 'key');"
        " t.oncomplete = () => done('indexeddb'); };"
        "open.onerror = () => done('indexeddb');"
        "if (window.openDatabase) { try { openDatabase('talvimer', '1', 'test', 1 << 20)"
        ".transaction(t => t.executeSql('CREATE TABLE IF NOT EXISTS t (x)'),"
        " () => done('websql'), () => done('websql')); } catch (e) { done('websql'); } }"
        " else done('websql');"
        "if (window.webkitRequestFileSystem) webkitRequestFileSystem(window.PERSISTENT, 1 << 20,"
        " fs => fs.root.getFile('f', { create: true }, () => done('filesystem'),"
        " () => done('filesystem')), () => done('filesystem'));"
        " else done('filesystem');"
        "try { localStorage.setItem('k', 'v'); sessionStorage.setItem('k', 'v'); } catch (e) {}"
        "document.cookie = 'k=v; max-age=100000';"
        "done('local');"));
    for (const char* what : {"indexeddb", "websql", "filesystem", "local"}) {
        EXPECT_TRUE(service.waitForRequest(std::string("/beacon-stored-") + what, 10s))
            << what << "\n"
            << seen();
    }
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fs::is_empty(home->path())) << "something was written to the home directory";
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(home->path())) {
        left.push_back(entry.path().string());
    }
    EXPECT_TRUE(left.empty()) << "left in the home directory: " << ::testing::PrintToString(left);
}

// A file dragged from another program's window onto the result view is refused: the page
// never gets it or its contents.
TEST_P(HostileTest, AFileDroppedOnTheResultViewIsRefused) {
    const fs::path secret = binaryDirectory->path() / "secret.txt";
    std::ofstream(secret) << "top secret";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_NO_FATAL_FAILURE(startWith(
        "addEventListener('dragover', e => e.preventDefault());"
        "addEventListener('drop', e => { e.preventDefault();"
        " const file = e.dataTransfer.files[0]; beacon('dropped-' + (file ? file.name : ''));"
        " if (file) file.text().then(text => beacon('read-' + encodeURIComponent(text))); });"));
    ProcessOptions options;
    options.setEnvironment = {{"DISPLAY", display->name()}, {"QT_QPA_PLATFORM", "xcb"}};
    options.stdoutTo = Output::discard();
    options.stderrTo = Output::discard();
    Process source({TALVIMER_DRAG_SOURCE, secret.string()}, options);
    const auto from = x->findWindow("drag source", 20s);
    ASSERT_TRUE(from) << "the drag source never showed its window";
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x->drag(*from, 60, 60, *window, 500, 350));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(service.waitForRequest("/beacon-dropped-", 0ms)) << seen();
    EXPECT_FALSE(service.waitForRequest("/beacon-read-", 0ms)) << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    source.stop();
}

// The program's resident memory in KiB, from /proc.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A page that starts downloads as fast as the engine takes them (about ten a second), each
// refused at once, does not make the program grow: what a refused download held is freed.
// (Kept, each cost about 6 KiB: some 2.5 MiB over this storm.)
TEST_P(HostileTest, ADownloadStormKeepsMemoryFlat) {
    service.setReply("/download-", Reply::attachment("file.bin"));
    ASSERT_NO_FATAL_FAILURE(startWith(
        "let n = 0; addEventListener('load', () => setInterval(() => {"
        " for (let i = 0; i < 10; ++i) { const link = document.createElement('a');"
        " link.href = '/download-' + n++; link.download = 'file.bin'; link.click(); } }, 10));"));
    std::this_thread::sleep_for(5s);
    const long before = residentKiB(program->pid());
    std::size_t startedBefore = 0;
    for (const RecordedRequest& r : service.requests()) {
        startedBefore += r.target.find("/download-") != std::string::npos;
    }
    std::this_thread::sleep_for(40s);
    const long after = residentKiB(program->pid());
    std::size_t started = 0;
    for (const RecordedRequest& r : service.requests()) {
        started += r.target.find("/download-") != std::string::npos;
    }
    EXPECT_GT(started - startedBefore, 200u) << "the storm did not run";
    EXPECT_LT(after - before, 1024) << "grew from " << before << " to " << after << " KiB";
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Users, HostileTest, ::testing::Values(User::Test, User::Unprivileged),
                         UserName);

}  // namespace
