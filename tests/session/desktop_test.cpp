// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What a Chinese user meets on a real desktop, with the real binary under a private Xvfb, as the
// test's own user and as an unprivileged one: an input method from the first key, Simplified
// Chinese glyph forms in any locale, GNOME's proxy setting, a proxy that asks for a login, a
// pasted text of several lines, and links that ask for a new window.
#include "session/session_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using namespace outside_in;

// Runs a short command as the test's user or nobody; its stdout, or nullopt if it failed.
std::optional<std::string> run(User user, const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment) {
    ProcessOptions options;
    options.setEnvironment = environment;
    options.stdoutTo = Output::capture();
    options.stderrTo = Output::capture();
    options.endWithTest = user == User::Test;
    Process command(AsUser(user, argv), options);
    const auto status = command.waitExit(20s);
    if (status != ExitStatus::exited(0)) return std::nullopt;
    return command.captured(Stream::Stdout);
}

class DesktopTest : public SessionTest {
protected:
    // The environment every helper of the session gets beside the program.
    std::map<std::string, std::string> session() const {
        const std::string h = home->path().string();
        return {{"HOME", h},
                {"XDG_RUNTIME_DIR", runtime->path().string()},
                {"XDG_CONFIG_HOME", h + "/.config"},
                {"XDG_CACHE_HOME", h + "/.cache"},
                {"XDG_DATA_HOME", h + "/.local/share"},
                {"DISPLAY", display->name()},
                {"LANG", "C.UTF-8"}};
    }

    // A press of 近似查询 with the keyword "abc", without waiting for anything.
    void pressSimilarAbc() {
        ASSERT_NO_FATAL_FAILURE(typeKeyword("abc"));
        service.clear();
        click(similarButtonSpot);
    }

    // The start page comes late, 2.5 s after it is asked for, with an autofocused field that
    // reports what it holds.
    void serveLateStartPageWithField() {
        service.setReply(
            "welcome.html",
            Reply::slow(2500ms, Reply::html("<!DOCTYPE html><meta charset=\"utf-8\">"
                                            "<input id=field autofocus><script>"
                                            "field.addEventListener('input', () => { new "
                                            "Image().src = '/typed?' + "
                                            "encodeURIComponent(field.value); });</script>")));
    }

    // A screenshot of the program's window, in the test's own directory.
    fs::path screenshot(const std::string& name) {
        const fs::path png = shots.path() / (name + ".png");
        EXPECT_TRUE(x->screenshot(*window, png.string()));
        return png;
    }

    void TearDown() override {
        SessionTest::TearDown();
        // The screenshots of a failed test stay for a person to look at.
        if (HasFailure()) {
            const fs::path kept = fs::temp_directory_path() / "talvimer-desktop-screenshots";
            std::error_code ignored;
            fs::create_directories(kept, ignored);
            fs::copy(shots.path(), kept,
                     fs::copy_options::overwrite_existing | fs::copy_options::recursive, ignored);
            std::cerr << "screenshots kept in " << kept << "\n";
        }
    }

    OwnDirectory shots{User::Test, "talvimer-shots"};
};

// Keys typed as the window appears, while the result view's page is still on its way, reach the
// page's field once it is there.
TEST_P(DesktopTest, KeysTypedBeforeTheStartPageReachItsField) {
    serveLateStartPageWithField();
    const fs::path probe = CopyProgram(TALVIMER_START_PAGE_PROBE, binaryDirectory->path());
    pressOnStart = false;
    ASSERT_NO_FATAL_FAILURE(start(probe, {}));
    std::this_thread::sleep_for(300ms);  // for the focus to arrive; the page is 2 s away still
    ASSERT_TRUE(x->typeText("abc"));
    EXPECT_TRUE(service.waitForRequest("/typed?abc", 20s)) << "the field never held abc\n"
                                                           << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// The same keys go through the input method: the pinyin "shangbiao" and a space give 商标.
TEST_P(DesktopTest, AnInputMethodComposesFromTheFirstKey) {
    for (const char* program : {"ibus-daemon", "ibus"}) {
        if (!IsExecutableInPath(program)) GTEST_SKIP() << program << " is not installed";
    }
    const fs::path memconf = "/usr/libexec/ibus-memconf";
    std::map<std::string, std::string> ibus = session();
    ibus["IBUS_ADDRESS_FILE"] = (runtime->path() / "ibus-address").string();
    ibus["GSETTINGS_BACKEND"] = "memory";
    ibus["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    ProcessOptions options;
    options.setEnvironment = ibus;
    options.stdoutTo = Output::discard();
    options.stderrTo = Output::discard();
    options.endWithTest = GetParam() == User::Test;
    Process daemon(
        AsUser(GetParam(), {"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                            fs::exists(memconf) ? "--config=" + memconf.string()
                                                : "--config=/usr/libexec/ibus-dconf"}),
        options);
    // Ready once it names its address and holds the pinyin engine (whose command says 1 even
    // when it has set it, so the engine is read back).
    bool ready = false;
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        const auto address = run(GetParam(), {"ibus", "address"}, ibus);
        if (address && address->find("(null)") == std::string::npos && !address->empty()) {
            run(GetParam(), {"ibus", "engine", "libpinyin"}, ibus);
            ready = run(GetParam(), {"ibus", "engine"}, ibus) == std::optional("libpinyin\n");
        }
        if (!ready) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << "ibus with its pinyin engine never became ready";

    serveLateStartPageWithField();
    const fs::path probe = CopyProgram(TALVIMER_START_PAGE_PROBE, binaryDirectory->path());
    pressOnStart = false;
    std::map<std::string, std::string> environment = {
        {"QT_IM_MODULE", "ibus"}, {"IBUS_ADDRESS_FILE", ibus["IBUS_ADDRESS_FILE"]}};
    ASSERT_NO_FATAL_FAILURE(start(probe, environment));
    std::this_thread::sleep_for(300ms);  // for the focus to arrive; the page is 2 s away still
    ASSERT_TRUE(x->typeText("shangbiao"));
    ASSERT_TRUE(x->pressKey("space"));
    EXPECT_TRUE(service.waitForRequest("/typed?%E5%95%86%E6%A0%87", 20s))
        << "the field never held 商标\n"
        << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// Under C.UTF-8 fontconfig would put Japanese glyph forms first. The keyword box (holding
// 洪荒之力) draws exactly as it does with fontconfig asked for Simplified Chinese, not as with
// Japanese.
TEST_P(DesktopTest, HanCharactersTakeSimplifiedChineseFormsInAnyLocale) {
    pressOnStart = false;
    const std::map<std::string, std::string> cLocale = {
        {"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANGUAGE", ""}, {"FC_LANG", ""}};
    std::map<std::string, std::string> boxes;
    for (const auto& [name, fcLang] : std::map<std::string, std::string>{
             {"as-is", ""}, {"simplified", "zh-cn"}, {"japanese", "ja"}}) {
        auto environment = cLocale;
        environment["FC_LANG"] = fcLang;
        ASSERT_NO_FATAL_FAILURE(start(environment));
        std::this_thread::sleep_for(1s);  // painted, the start page on its way
        boxes[name] = pixels(screenshot("box-" + name), 8, 8, 182, 24);
        EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
        program.reset();
    }
    EXPECT_EQ(differing(boxes["as-is"], boxes["simplified"]), 0)
        << "the keyword box does not draw Simplified Chinese forms";
    EXPECT_GT(differing(boxes["simplified"], boxes["japanese"]), 0)
        << "the keyword box draws the Japanese forms alike";
}

// A page's Han text that names no language takes Simplified Chinese forms in any locale: the
// result view draws 之 as it does for text marked zh-CN, not as for text marked ja.
TEST_P(DesktopTest, PagesDrawHanCharactersInSimplifiedChineseForms) {
    // Three cells of 之, 100 by 100 CSS pixels from (0, 100): 75 by 75 on screen at zoom 0.75.
    service.setReply(
        "welcome.html",
        Reply::html("<!DOCTYPE html><meta charset=\"utf-8\"><style>body { margin: 0 } div { "
                    "position: fixed; top: 100px; width: 100px; height: 100px; font: 80px/100px "
                    "sans-serif; text-align: center }</style>"
                    "<div style=\"left: 0\">之</div>"
                    "<div style=\"left: 100px\" lang=zh-CN>之</div>"
                    "<div style=\"left: 200px\" lang=ja>之</div>"
                    "<script>onload = () => requestAnimationFrame(() => setTimeout(() => { new "
                    "Image().src = '/drawn'; }, 100));</script>"));
    const fs::path probe = CopyProgram(TALVIMER_START_PAGE_PROBE, binaryDirectory->path());
    pressOnStart = false;
    for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        service.clear();
        ASSERT_NO_FATAL_FAILURE(start(probe, {{"LANG", locale}, {"LC_ALL", ""}, {"LANGUAGE", ""}}));
        ASSERT_TRUE(service.waitForRequest("/drawn", 20s)) << seen();
        std::this_thread::sleep_for(300ms);  // the frame on screen
        const fs::path shot = screenshot(std::string("page-") + locale);
        const std::string unmarked = pixels(shot, 0, 75, 75, 75);
        const std::string simplified = pixels(shot, 75, 75, 75, 75);
        EXPECT_GT(differing(simplified, pixels(shot, 150, 75, 75, 75)), 0)
            << "zh-CN and ja draw alike";
        EXPECT_EQ(differing(unmarked, simplified), 0) << "unmarked text is not in zh-CN forms";
        EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
        program.reset();
    }
}

// With GNOME's proxy setting (manual, or a configuration script) and no proxy among the browser
// flags, both views reach the service through the desktop's proxy.
TEST_P(DesktopTest, TheGnomeProxySettingIsHonoured) {
    if (!IsExecutableInPath("gsettings") || !IsExecutableInPath("dbus-daemon")) {
        GTEST_SKIP() << "gsettings or dbus-daemon is not installed";
    }
    ProcessOptions options;
    options.setEnvironment = session();
    options.stdoutTo = Output::capture();
    options.stderrTo = Output::discard();
    options.endWithTest = GetParam() == User::Test;
    Process bus(AsUser(GetParam(), {"dbus-daemon", "--session", "--nofork", "--print-address"}),
                options);
    ASSERT_TRUE(bus.waitForCaptured(Stream::Stdout, "\n", 10s));
    std::string address = bus.captured(Stream::Stdout);
    address.erase(address.find('\n'));
    auto desktop = session();
    desktop["DBUS_SESSION_BUS_ADDRESS"] = address;
    desktop["XDG_CURRENT_DESKTOP"] = "GNOME";
    const auto set = [&](const std::string& schema, const std::string& key,
                         const std::string& value) {
        ASSERT_TRUE(run(GetParam(), {"gsettings", "set", schema, key, value}, desktop))
            << "gsettings set " << schema << " " << key << " " << value;
    };
    const std::string port = std::to_string(service.port());
    service.setReply("/proxy.pac", Reply{200,
                                         "application/x-ns-proxy-autoconfig",
                                         "function FindProxyForURL(url, host) { return 'PROXY "
                                         "127.0.0.1:" +
                                             port + "'; }",
                                         {}});
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> settings;  // schema, key, value
    };
    const Case cases[] = {
        {"manual",
         {{"org.gnome.system.proxy", "mode", "manual"},
          {"org.gnome.system.proxy.http", "host", "127.0.0.1"},
          {"org.gnome.system.proxy.http", "port", port}}},
        {"a configuration script",
         {{"org.gnome.system.proxy", "mode", "auto"},
          {"org.gnome.system.proxy", "autoconfig-url", "http://127.0.0.1:" + port + "/proxy.pac"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& s : c.settings) ASSERT_NO_FATAL_FAILURE(set(s[0], s[1], s[2]));
        // Nothing but the desktop names a proxy.
        auto environment = desktop;
        environment["QTWEBENGINE_CHROMIUM_FLAGS"] = "";
        ASSERT_NO_FATAL_FAILURE(start(environment));  // both views reach the stand-in
        EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
        EXPECT_EQ(program->captured(Stream::Stderr), "");
        program.reset();
        ASSERT_NO_FATAL_FAILURE(set("org.gnome.system.proxy", "mode", "none"));
    }
    // GNOME's list of hosts that bypass the proxy: the service, here, which then is not reached.
    for (const auto& s : cases[0].settings) ASSERT_NO_FATAL_FAILURE(set(s[0], s[1], s[2]));
    ASSERT_NO_FATAL_FAILURE(set("org.gnome.system.proxy", "ignore-hosts", "['*.example.com']"));
    auto environment = desktop;
    environment["QTWEBENGINE_CHROMIUM_FLAGS"] = "";
    pressOnStart = false;
    ASSERT_NO_FATAL_FAILURE(start(environment));
    ASSERT_NO_FATAL_FAILURE(pressSimilarAbc());
    EXPECT_FALSE(service.waitForRequest("sbcxList", 3s)) << seen();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// A proxy URL's login answers the proxy's 407 once: right, the service's page comes through;
// wrong, the proxy's own page shows after one more try, with no storm and no dialog.
TEST_P(DesktopTest, AProxyLoginFromTheProxyUrlIsGivenOnce) {
    Reply challenge = Reply::html(page("proxy-login", "<h1>Proxy login</h1>"), 407);
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
    service.requireProxyLogin("user", "s3cret", challenge);
    const std::string proxy = "127.0.0.1:" + std::to_string(service.port());
    // Requests for url, and those of them that carried a login.
    const auto countOf = [&](const char* url, bool withLogin) {
        int count = 0;
        for (const RecordedRequest& r : service.requests()) {
            count += r.target == url && (!withLogin || r.header("Proxy-Authorization"));
        }
        return count;
    };
    // Right: both views get through, each with the login.
    ASSERT_NO_FATAL_FAILURE(
        start({{"QTWEBENGINE_CHROMIUM_FLAGS", ""}, {"http_proxy", "http://user:s3cret@" + proxy}}));
    for (const char* url : {similarAbcList, similarAbcStatistics}) {
        const auto passed = service.waitForRequest(
            [url](const RecordedRequest& r) {
                return r.target == url && r.header("Proxy-Authorization") ==
                                              std::optional<std::string>("Basic dXNlcjpzM2NyZXQ=");
            },
            10s);
        EXPECT_TRUE(passed) << url << "\n" << seen();
    }
    expectOnlyTheWindow();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    program.reset();
    // Wrong: asked without the login, then once with it; the proxy's page shows. (Chromium may
    // also try the login the other view gave, from its own cache, before it asks.)
    pressOnStart = false;
    ASSERT_NO_FATAL_FAILURE(
        start({{"QTWEBENGINE_CHROMIUM_FLAGS", ""}, {"http_proxy", "http://user:wrong@" + proxy}}));
    ASSERT_NO_FATAL_FAILURE(pressSimilarAbc());
    EXPECT_TRUE(service.waitForRequest("/loaded-proxy-login-list", 20s)) << seen();
    std::this_thread::sleep_for(2s);
    for (const char* url : {similarAbcList, similarAbcStatistics}) {
        EXPECT_GE(countOf(url, true), 1) << url << "\n" << seen();
        EXPECT_LE(countOf(url, true), 2) << url << "\n" << seen();
        EXPECT_GE(countOf(url, false), 2) << url << "\n" << seen();
        EXPECT_LE(countOf(url, false), 3) << url << "\n" << seen();
    }
    expectOnlyTheWindow();
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

// A text of several lines pasted into the keyword box leaves its first line there, and that is
// what a press sends.
TEST_P(DesktopTest, APastedTextKeepsItsFirstLine) {
    if (!IsExecutableInPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    struct Case {
        const char* what;
        const char* pasted;
        const char* list;  // the k parameter of the list URL, as sent
    };
    const Case cases[] = {
        {"two lines", "苹果\n公司", "&k=%E8%8B%B9%E6%9E%9C&"},
        {"a Windows line end", "苹果\r\n公司\r\n", "&k=%E8%8B%B9%E6%9E%9C&"},
        {"a table row: the tab stays", "苹果\t公司\n",
         "&k=%E8%8B%B9%E6%9E%9C%09%E5%85%AC%E5%8F%B8&"},
        {"a Unicode line separator", "苹果\u2028公司", "&k=%E8%8B%B9%E6%9E%9C&"},
        {"a first line that is empty", "\n公司", "&k=&"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path text = shots.path() / "pasted.txt";
        std::ofstream(text, std::ios::binary) << c.pasted;
        Process clipboard = pasteIntoKeywordBox(text);
        std::this_thread::sleep_for(300ms);
        service.clear();
        click(similarButtonSpot);
        const auto list = service.waitForRequest("sbcxListLB.jsp", 10s);
        ASSERT_TRUE(list) << seen();
        EXPECT_NE(list->target.find(c.list), std::string::npos) << list->target;
        clipboard.stop();
    }
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
}

// A link the user follows into a new window opens in the result view as a new history entry;
// going back shows the list again. A script's popup with no click to answer opens nothing, in
// either view, and no second window ever appears.
TEST_P(DesktopTest, ALinkThatAsksForANewWindowOpensInTheResultView) {
    const std::string box = std::string("style=\"") + target + "\"";
    struct Case {
        const char* what;
        const char* opened;  // the page the click opens
        std::string body;
        int button;
        const char* holding;  // a key held during the click, or ""
    };
    const Case cases[] = {
        {"a target=_blank link", "/opened-blank",
         "<a href=\"/opened-blank\" target=\"_blank\" " + box + ">details</a>", 1, ""},
        {"window.open from a click", "/opened-script",
         "<div onclick=\"window.open('/opened-script')\" " + box + ">details</div>", 1, ""},
        {"a middle click on a link", "/opened-middle",
         "<a href=\"/opened-middle\" " + box + ">details</a>", 2, ""},
        {"a shift-click on a link", "/opened-shift",
         "<a href=\"/opened-shift\" " + box + ">details</a>", 1, "shift"},
    };
    // A page's script that reports how long the view's history is: "/history-list?3".
    const auto historyLength = [](const std::string& name) {
        return "<script>new Image().src = '/history-" + name + "?' + history.length;</script>";
    };
    const auto historyLengthSeen = [this](const std::string& name) {
        const std::string prefix = "/history-" + name + "?";
        const auto report = service.waitForRequest(prefix, 10s);
        return report
                   ? std::stoi(report->target.substr(report->target.find(prefix) + prefix.size()))
                   : -1;
    };
    // Both pages also open windows of their own accord, which must come to nothing.
    const std::string popups =
        "<script>window.open('/popup-load'); setTimeout(() => window.open('/popup-timer'), "
        "300);</script>";
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.setReply("sbcxListLB.jsp",
                         Reply::html(page("links", c.body + popups + historyLength("list"))));
        service.setReply("sbcxListTJ.jsp", Reply::html(page("statistics", popups)));
        service.setReply(c.opened,
                         Reply::html(page("opened", "<h1>Details</h1>" + historyLength("opened"))));
        ASSERT_NO_FATAL_FAILURE(pressSimilarAbc());
        ASSERT_TRUE(service.waitForRequest("/loaded-links-list", 20s)) << seen();
        std::this_thread::sleep_for(1s);  // and takes input
        if (*c.holding) {
            ASSERT_TRUE(x->clickHolding(c.holding, *window, inPage.x, inPage.y, c.button));
        } else {
            click(inPage, c.button);
        }
        const auto opened = service.waitForRequest(c.opened, 10s);
        ASSERT_TRUE(opened) << seen();
        std::this_thread::sleep_for(1s);
        expectOnlyTheWindow();
        EXPECT_FALSE(service.waitForRequest("/popup-", 0ms)) << "a script's popup opened\n"
                                                             << seen();
        // A new entry of the view's history, one after the list's: back returns to the list.
        EXPECT_EQ(historyLengthSeen("opened"), historyLengthSeen("list") + 1) << seen();
    }
    EXPECT_EQ(closeWithEscape(), ExitStatus::exited(0));
    EXPECT_EQ(program->captured(Stream::Stderr), "");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Users, DesktopTest, ::testing::Values(User::Test, User::Unprivileged),
                         UserName);
