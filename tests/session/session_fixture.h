// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The real binary under a private Xvfb with a home and runtime directory of its own, run as the
// test's own user or as an unprivileged one, so that Qt WebEngine's sandbox is on as it is for
// every real user; its views go through the stand-in of the service.
#pragma once

#include "common/outside_in.h"
#include "common/users.h"
#include "support/process.h"
#include "support/process_tree.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace outside_in {

using namespace std::chrono_literals;

// Where a page of the tests puts the thing to click: well below the keyword box and buttons
// that lie over the top strip of the result view.
inline constexpr ClickSpot inPage = {300, 200};
inline constexpr char target[] =
    "position:absolute;left:100px;top:100px;width:400px;height:200px;display:block";

// A page that tells the stand-in it has loaded in the result view ("/loaded-colour-list") or in
// the statistics view, so that a test clicks only once it is there.
inline std::string page(const std::string& name, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
           "</title></head><body>" + body +
           "<script>addEventListener('load', () => { new Image().src = '/loaded-" + name +
           "-' + (location.href.includes('sbcxListLB') ? 'list' : 'statistics'); });"
           "</script></body></html>";
}

// The renderer processes of the program: the zygote forks them and they start no process of
// their own, so they are the leaves of the tree below the program's own children (their command
// lines still say "--type=zygote", so those cannot tell them apart).
inline std::vector<pid_t> rendererPids(pid_t program) {
    const std::vector<testsupport::ProcessEntry> below = testsupport::DescendantsOf(program);
    std::vector<pid_t> found;
    for (const testsupport::ProcessEntry& entry : below) {
        const bool hasChildren = std::any_of(below.begin(), below.end(), [&](const auto& other) {
            return other.parent == entry.pid && other.alive();
        });
        if (entry.alive() && entry.parent != program && !hasChildren) found.push_back(entry.pid);
    }
    return found;
}

// The pixels of a rectangle of a PNG file as ImageMagick's text listing, one pixel a line after
// a line that names the size.
inline std::string pixels(const std::filesystem::path& png, int x, int y, int width, int height) {
    testsupport::ProcessOptions options;
    options.stdoutTo = testsupport::Output::capture();
    options.stderrTo = testsupport::Output::discard();
    testsupport::Process convert({"convert", png.string(), "-crop",
                                  std::to_string(width) + "x" + std::to_string(height) + "+" +
                                      std::to_string(x) + "+" + std::to_string(y),
                                  "+repage", "txt:-"},
                                 options);
    EXPECT_EQ(convert.waitExit(30s), testsupport::ExitStatus::exited(0));
    return convert.captured(testsupport::Stream::Stdout);
}

// How many pixels two listings of the same size differ in.
inline int differing(const std::string& a, const std::string& b) {
    std::istringstream first(a), second(b);
    int count = 0;
    for (std::string x, y; std::getline(first, x) && std::getline(second, y);) count += x != y;
    return count;
}

class SessionTest : public ::testing::TestWithParam<User> {
protected:
    void SetUp() override {
        if (GetParam() == User::Unprivileged && !IsRoot()) {
            GTEST_SKIP() << "the test's own user is already unprivileged";
        }
        if (GetParam() == User::Unprivileged && !testsupport::IsExecutableInPath("setpriv")) {
            GTEST_SKIP() << "setpriv (util-linux) is not installed";
        }
        ASSERT_NO_FATAL_FAILURE(startDisplay());
        home.emplace(GetParam());
        runtime.emplace(GetParam());
        ::chmod(runtime->path().c_str(), 0700);
        // The program's user must be able to reach the binary wherever the build lies.
        binaryDirectory.emplace(User::Test);
        ::chmod(binaryDirectory->path().c_str(), 0755);
        binary = CopyProgram(TALVIMER_BINARY, binaryDirectory->path());
    }

    void TearDown() override {
        if (program) program->stop();
        program.reset();
    }

    void startDisplay() {
        x.reset();
        display.emplace();
        if (display->missing()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display->running()) << display->error();
        x.emplace(display->name());
        ASSERT_TRUE(x->connected());
    }

    // Starts the program as the test's user or as nobody, with a home and a runtime directory of
    // its own and no session bus unless one is given.
    void start(const std::map<std::string, std::string>& extra = {}) { start(binary, extra); }

    void start(const std::filesystem::path& which,
               const std::map<std::string, std::string>& extra) {
        testsupport::ProcessOptions options = ProgramOptions(*display, service);
        options.setEnvironment["HOME"] = home->path().string();
        options.setEnvironment["XDG_RUNTIME_DIR"] = runtime->path().string();
        for (const auto& [name, value] : extra) options.setEnvironment[name] = value;
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            if (!extra.contains(name)) options.unsetEnvironment.emplace_back(name);
        }
        // The setpriv in front arms the parent-death signal itself.
        options.endWithTest = GetParam() == User::Test;
        program.emplace(AsUser(GetParam(), {which.string()}), options);
        window = x->findWindow(mainWindowCaption, 30s);
        ASSERT_TRUE(window) << "no window; stderr: "
                            << program->captured(testsupport::Stream::Stderr);
        // As a window manager would on the first click: the window is active.
        x->focus(*window);
        x->watchTopLevelMaps();
        // A window that has only just appeared may miss the first input.
        if (pressOnStart) {
            ASSERT_NO_FATAL_FAILURE(expectPressSendsBothViews());
        }
    }

    void click(ClickSpot spot, int button = 1) {
        ASSERT_TRUE(x->click(*window, spot.x, spot.y, button));
    }

    void typeKeyword(const std::string& keyword) {
        click(keywordBoxSpot);
        ASSERT_TRUE(x->pressKey("ctrl+a"));
        ASSERT_TRUE(x->typeText(keyword));
    }

    // Puts the contents of `file` on the clipboard (xclip serves it until stopped) and pastes
    // it over the keyword box's text.
    testsupport::Process pasteIntoKeywordBox(const std::filesystem::path& file) {
        testsupport::ProcessOptions options;
        options.setEnvironment = {{"DISPLAY", display->name()}};
        options.stdoutTo = testsupport::Output::discard();
        options.stderrTo = testsupport::Output::discard();
        testsupport::Process clipboard(
            {"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()}, options);
        std::this_thread::sleep_for(300ms);  // xclip owns the clipboard
        click(keywordBoxSpot);
        EXPECT_TRUE(x->pressKey("ctrl+a"));
        EXPECT_TRUE(x->pressKey("ctrl+v"));
        return clipboard;
    }

    // Types "abc", presses 近似查询 (again, should the first click be missed) and expects both
    // views to ask for their pages.
    void expectPressSendsBothViews() {
        typeKeyword("abc");
        auto exact = [](const char* url) {
            return [url](const testsupport::RecordedRequest& r) { return r.target == url; };
        };
        std::optional<testsupport::RecordedRequest> list;
        for (int attempt = 0; attempt < 3 && !list; ++attempt) {
            service.clear();
            click(similarButtonSpot);
            list = service.waitForRequest(exact(similarAbcList), 10s);
        }
        EXPECT_TRUE(list) << "the result view was not sent to its page\n" << seen();
        EXPECT_TRUE(service.waitForRequest(exact(similarAbcStatistics), 10s))
            << "the statistics view was not sent to its page\n"
            << seen();
    }

    // Nothing but the program's window was mapped since the last look, and it is the only one.
    void expectOnlyTheWindow() {
        std::vector<testsupport::XWindow> mapped = x->mappedTopLevels();
        std::erase(mapped, *window);
        EXPECT_TRUE(mapped.empty()) << mapped.size() << " other window(s) appeared";
        EXPECT_EQ(x->viewableTopLevels(), std::vector<testsupport::XWindow>{*window});
    }

    std::string seen() const { return Seen(service); }

    testsupport::ExitStatus closeWithEscape() {
        const auto status = CloseWithEscape(*x, *window, *program);
        EXPECT_TRUE(status) << "the program did not exit";
        return status.value_or(program->stop());
    }

    void killRenderers() {
        const std::vector<pid_t> renderers = rendererPids(program->pid());
        ASSERT_FALSE(renderers.empty()) << "no renderer process found";
        for (pid_t pid : renderers) ::kill(pid, SIGKILL);
    }

    std::optional<testsupport::VirtualDisplay> display;
    testsupport::StandInService service;
    std::optional<testsupport::XSession> x;
    std::optional<OwnDirectory> home;
    std::optional<OwnDirectory> runtime;
    std::optional<OwnDirectory> binaryDirectory;
    std::filesystem::path binary;
    std::optional<testsupport::Process> program;
    std::optional<testsupport::XWindow> window;
    bool pressOnStart = true;  // start() checks that a press sends both views
};

}  // namespace outside_in
