// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program as a screen reader meets it: the real binary under a private Xvfb, its views sent
// through the loopback stand-in, a session bus of dbus-run-session with at-spi2-core's bus
// launcher and registry, and a real AT-SPI client (pyatspi, atspi_client.py) that finds the
// window, reads the status bar and the page, types a keyword and presses a button, as the
// test's own user and as nobody. The client reports what it found; this driver owns every
// process and judges the report.
#include "common/outside_in.h"
#include "common/users.h"
#include "support/process.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace outside_in;

// The interpreter python3-pyatspi is installed for (a python3 earlier on PATH may lack it).
constexpr char systemPython[] = "/usr/bin/python3";

// The last line of `text` that holds more than blanks.
std::string lastLine(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\n");
    if (end == std::string::npos) return "(nothing on stderr)";
    const auto newline = text.rfind('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(begin, end + 1 - begin);
}

// The client's report: each line's first field, and the rest of the line's fields.
using Report = std::multimap<std::string, std::vector<std::string>>;

Report parse(const std::string& text) {
    Report report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        const std::string key = fields.front();
        fields.erase(fields.begin());
        report.emplace(key, fields);
    }
    return report;
}

std::vector<std::vector<std::string>> all(const Report& report, const std::string& key) {
    std::vector<std::vector<std::string>> found;
    const auto [first, last] = report.equal_range(key);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    return found;
}

std::vector<std::string> one(const Report& report, const std::string& key) {
    const auto found = all(report, key);
    return found.size() == 1 ? found.front() : std::vector<std::string>{"<" + key + " missing>"};
}

std::string page(const std::string& heading, const std::string& more = "") {
    return "<!DOCTYPE html><html lang=\"zh\"><head><meta charset=\"utf-8\"><title>" + heading +
           "</title></head><body><h1>" + heading + "</h1><p>正文</p>" + more + "</body></html>";
}

class AccessibilityTest : public ::testing::TestWithParam<User> {
protected:
    void SetUp() override {
        if (GetParam() == User::Unprivileged && !IsRoot()) {
            GTEST_SKIP() << "the test's own user is already unprivileged";
        }
        for (const char* needed : {"setpriv", "dbus-run-session", systemPython}) {
            if (!IsExecutableInPath(needed)) GTEST_SKIP() << needed << " is not installed";
        }
        if (display.missing()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.running()) << display.error();
        x.emplace(display.name());
        ASSERT_TRUE(x->connected());
        home.emplace(GetParam(), "talvimer-a11y");
        runtime.emplace(GetParam(), "talvimer-a11y");
        ::chmod(runtime->path().c_str(), 0700);
        // The program's user must reach the binary and the script wherever the build lies.
        copies.emplace(User::Test, "talvimer-a11y");
        ::chmod(copies->path().c_str(), 0755);
        CopyProgram(TALVIMER_START_PAGE_PROBE, copies->path());
        const fs::path script = copies->path() / fs::path(TALVIMER_ATSPI_CLIENT).filename();
        fs::copy_file(TALVIMER_ATSPI_CLIENT, script);
        fs::permissions(script, fs::perms(0755));
    }

    void TearDown() override {
        if (program) program->stop();
        if (client) client->stop();
    }

    ProcessOptions options() const {
        ProcessOptions options = ProgramOptions(display, service);
        options.setEnvironment["HOME"] = home->path().string();
        options.setEnvironment["XDG_RUNTIME_DIR"] = runtime->path().string();
        for (const char* name :
             {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
              "XDG_DATA_HOME", "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "NO_AT_BRIDGE",
              "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"}) {
            options.unsetEnvironment.emplace_back(name);
        }
        // The setpriv in front arms the parent-death signal itself.
        options.endWithTest = GetParam() == User::Test;
        return options;
    }

    // Starts the client on a bus of its own, then the program on that bus; returns the client's
    // report once it has done its part.
    Report run() {
        const std::string script = (copies->path() / "atspi_client.py").string();
        client.emplace(AsUser(GetParam(), {"dbus-run-session", "--", systemPython, script,
                                           "--window", mainWindowCaption, "--keyword", "abc",
                                           "--press", similarButtonName}),
                       options());
        // The bus launcher's registry daemon may write a line of its own first.
        if (!client->waitForCaptured(Stream::Stdout, "\nready\n", 30s)) {
            // A Python client that failed says why on its last line (the traceback's end); the
            // bus daemon's own complaints come before it.
            const std::string stderrText = client->captured(Stream::Stderr);
            const auto ended = client->waitExit(1s);
            ADD_FAILURE() << "the client never started ("
                          << (ended ? ToString(*ended) : std::string("still running"))
                          << "): " << lastLine(stderrText) << "\nits whole stderr:\n"
                          << stderrText;
            return {};
        }
        const auto session = one(parse(client->captured(Stream::Stdout)), "session");
        ProcessOptions programOptions = options();
        programOptions.setEnvironment["DBUS_SESSION_BUS_ADDRESS"] = session.front();
        program.emplace(
            AsUser(GetParam(), {(copies->path() / "talvimer_start_page_probe").string()}),
            programOptions);
        window = x->findWindow(mainWindowCaption, 30s);
        EXPECT_TRUE(window) << "no window; stderr: " << program->captured(Stream::Stderr);
        const bool ended = client->waitForCaptured(Stream::Stdout, "\nend\n", 240s);
        EXPECT_TRUE(ended) << "the client did not finish; its stderr:\n"
                           << client->captured(Stream::Stderr);
        std::cout << client->captured(Stream::Stdout);
        return parse(client->captured(Stream::Stdout));
    }

    VirtualDisplay display;
    StandInService service;
    std::optional<XSession> x;
    std::optional<OwnDirectory> home;
    std::optional<OwnDirectory> runtime;
    std::optional<OwnDirectory> copies;
    std::optional<Process> client;
    std::optional<Process> program;
    std::optional<XWindow> window;
};

TEST_P(AccessibilityTest, AScreenReaderFindsReadsAndPressesEverything) {
    service.setReply("http://start.talvimer.test/welcome.html", Reply::html(page("欢迎使用")));
    service.setReply("sbcxListLB.jsp",
                     Reply::html(page("近似商标列表", "<a href=\"#next\">下一页</a>")));
    const Report report = run();

    // One top-level object: the window as a frame with its caption, nothing from the browser.
    EXPECT_EQ(all(report, "toplevel"),
              (std::vector<std::vector<std::string>>{{"frame", "Ostrevan专版-Talvimer2.0"}}));
    // The focus opens on the result view, by its name.
    EXPECT_EQ(one(report, "focus").back(), "查询结果");
    EXPECT_EQ(one(report, "statusbar"), std::vector<std::string>{"状态栏"});
    EXPECT_EQ(all(report, "statuspart"),
              (std::vector<std::vector<std::string>>{{"label", "Talvimer 开发组 出品", "showing"},
                                                     {"label", TodayAsShown(), "showing"}}));
    EXPECT_EQ(one(report, "statustext"),
              std::vector<std::string>{"Talvimer 开发组 出品  " + TodayAsShown()});
    EXPECT_EQ(one(report, "heading"), std::vector<std::string>{"欢迎使用"});
    EXPECT_EQ(one(report, "keyword"), std::vector<std::string>{"abc"});
    EXPECT_EQ(one(report, "pressed"), (std::vector<std::string>{"近似查询", "Press", "True"}));
    EXPECT_TRUE(service.waitForRequest(
        [](const RecordedRequest& r) { return r.target == similarAbcList; }, 20s))
        << Seen(service);
    EXPECT_TRUE(service.waitForRequest(
        [](const RecordedRequest& r) { return r.target == similarAbcStatistics; }, 20s))
        << Seen(service);
    EXPECT_EQ(one(report, "heading-after"), std::vector<std::string>{"近似商标列表"});
    // Inside the page, the focus is told as it moves.
    EXPECT_EQ(all(report, "focus-in-page"),
              (std::vector<std::vector<std::string>>{{"link", "下一页"}}));
    // Properties calls that Qt's own bridge would crash on are answered, and leave the program
    // running: GetAll of the Accessible interface in full, GetAll of another interface and a Get
    // without its second argument refused.
    struct Call {
        const char* key;
        const char* outcome;
    };
    const Call calls[] = {
        {"getall", "answered ChildCount,Description,Name,Parent"},
        {"getall-action", "error org.freedesktop.DBus.Error.NotSupported"},
        {"get-one-argument", "error org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.key);
        const auto made = all(report, call.key);
        EXPECT_GE(made.size(), 30u);  // three rounds over the application, window and controls
        for (const auto& one : made) EXPECT_EQ(one.back(), call.outcome) << one.front();
    }

    ASSERT_TRUE(window);
    // A program that crashed has no window left to close.
    const auto ended = program->waitExit(0ms);
    ASSERT_FALSE(ended.has_value()) << "the program ended early: " << *ended << "\n"
                                    << program->captured(Stream::Stderr);
    const auto status = CloseWithEscape(*x, *window, *program);
    EXPECT_EQ(status, ExitStatus::exited(0)) << program->captured(Stream::Stderr);
    EXPECT_TRUE(client->waitExit(30s)) << "the client did not end";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Users, AccessibilityTest,
                         ::testing::Values(User::Test, User::Unprivileged), UserName);
