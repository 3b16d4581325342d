// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// A press of 近似查询 as a person sees it, from outside: the real program under a private Xvfb,
// its views sent through the loopback stand-in, input through XTEST. Each press is timed from
// just before the click until the stand-in has both requests, the list page and the statistics
// page, with the keyword's escapes. Two keywords alternate in one run: one whose URLs load
// directly and "abc", whose %61%62%63 escapes only survive a staged navigation; each is pressed
// from the service's list page (-svc) and from a page of another site its link led to (-other).
//
//   bench_press [presses per keyword]      (default 12)
#include "common/outside_in.h"
#include "statistics.h"
#include "support/process.h"
#include "support/process_tree.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <X11/Xlib.h>
#include <wchar.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds every wait for a press's requests; a missed press is counted, not waited for longer.
constexpr auto pressTimeout = 10s;
// The list page's link to a page of another site, and where the bench clicks it.
constexpr char linkBox[] =
    "position:absolute;left:100px;top:100px;width:400px;height:200px;display:block";
constexpr ClickSpot linkSpot = {300, 200};
// After both requests of a press: lets the views finish loading before the next press.
constexpr auto settle = 300ms;

struct Keyword {
    const char* text;
    const char* path;
    bool fromOtherSite;   // pressed from a page of another site than the service's
    const char* escapes;  // the keyword parameter as it must go on the wire
    std::vector<double> pressMs;
    std::vector<double> listMs;
    std::vector<double> statisticsMs;
    int missed = 0;
    std::size_t newHelpers = 0;  // QtWebEngineProcess children that appeared during its presses
};

struct Press {
    double listMs = 0;
    double statisticsMs = 0;
};

std::set<pid_t> webEngineHelpers(pid_t program) {
    std::set<pid_t> pids;
    // /proc cuts names at 15 characters: "QtWebEngineProc".
    for (const auto& entry : DescendantsOf(program)) {
        if (entry.alive() && entry.name.rfind("QtWebEngine", 0) == 0) pids.insert(entry.pid);
    }
    return pids;
}

// libxdo types a character missing from the keymap by binding it to a spare key just for that
// press, and the program, reading the press before the new keymap, loses some of them. Binding
// every such character of `text` once, before the program and libxdo read the keymap, keeps the
// keymap still while typing.
bool bindCharacters(Display* display, const std::string& text) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    if (!map) return false;
    std::vector<bool> used(static_cast<std::size_t>(maxKeycode - minKeycode + 1));
    for (std::size_t k = 0; k < used.size(); ++k) {
        for (int i = 0; i < perKeycode; ++i) used[k] = used[k] || map[k * perKeycode + i] != 0;
    }
    XFree(map);
    bool bound = true;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t character = 0;
        const std::size_t length =
            std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        if (length == 0 || length > text.size() - at) return false;  // not UTF-8
        at += length;
        const auto codePoint = static_cast<unsigned long>(character);
        if (codePoint < 0x80) continue;
        KeySym symbols[2] = {0x01000000 | codePoint, 0x01000000 | codePoint};
        if (XKeysymToKeycode(display, symbols[0]) != 0) continue;
        const auto spare = std::find(used.begin(), used.end(), false);
        if (spare == used.end()) {
            bound = false;
            continue;
        }
        *spare = true;
        XChangeKeyboardMapping(display, minKeycode + static_cast<int>(spare - used.begin()), 2,
                               symbols, 1);
    }
    XSync(display, False);
    return bound;
}

// `text` padded with spaces to `columns` terminal columns; CJK characters take two.
std::string padded(const std::string& text, std::size_t columns) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(std::mbstowcs(wide.data(), text.c_str(), wide.size()));
    const int width = ::wcswidth(wide.c_str(), wide.size());
    const auto used = width < 0 ? text.size() : static_cast<std::size_t>(width);
    return text + std::string(columns > used ? columns - used : 0, ' ');
}

class Bench {
public:
    Bench(StandInService& service, XSession& x, XWindow window)
        : m_service(service), m_x(x), m_window(window) {}

    void typeKeyword(const Keyword& keyword) {
        m_x.click(m_window, keywordBoxSpot.x, keywordBoxSpot.y);
        m_x.pressKey("ctrl+a");
        m_x.typeText(keyword.text);
        // The typed keys are handled before the click is sent, so they stay out of the timing.
        std::this_thread::sleep_for(100ms);
    }

    // Types the keyword, clicks and waits for both requests; nullopt if one did not come.
    std::optional<Press> press(const Keyword& keyword) {
        if (keyword.fromOtherSite) {
            // The list page's link to a page of another site.
            m_service.clear();
            m_x.click(m_window, linkSpot.x, linkSpot.y);
            if (!m_service.waitForRequest("/away-loaded", pressTimeout)) {
                std::fprintf(stderr, "%s: the other site's page never loaded\n", keyword.text);
                return std::nullopt;
            }
        }
        typeKeyword(keyword);
        m_service.clear();
        const auto clicked = Clock::now();
        m_x.click(m_window, similarButtonSpot.x, similarButtonSpot.y);
        const std::string parameter = std::string("&k=") + keyword.escapes + "&";
        auto find = [&](const char* page) {
            return m_service.waitForRequest(
                [&](const RecordedRequest& r) {
                    return r.target.find(page) != std::string::npos &&
                           r.target.find(parameter) != std::string::npos;
                },
                pressTimeout);
        };
        const auto list = find("sbcxListLB.jsp");
        const auto statistics = find("sbcxListTJ.jsp");
        if (!list || !statistics) {
            std::fprintf(stderr, "%s: a press missed; %s\n", keyword.text,
                         outside_in::Seen(m_service).c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(settle);
        return Press{MsBetween(clicked, list->received), MsBetween(clicked, statistics->received)};
    }

private:
    StandInService& m_service;
    XSession& m_x;
    XWindow m_window;
};

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    // The keywords are UTF-8 whatever the caller's locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    VirtualDisplay display;
    if (!display.running()) {
        std::fprintf(stderr, "no virtual display: %s\n", display.error().c_str());
        return 1;
    }
    std::vector<Keyword> keywords = {
        {"洪荒之力", "direct-svc", false, "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B", {}, {}, {}, 0, 0},
        {"abc", "staged-svc", false, "%61%62%63", {}, {}, {}, 0, 0},
        {"洪荒之力", "direct-other", true, "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B", {}, {}, {}, 0, 0},
        {"abc", "staged-other", true, "%61%62%63", {}, {}, {}, 0, 0},
    };
    Display* keymapDisplay = XOpenDisplay(display.name().c_str());
    if (!keymapDisplay) {
        std::fprintf(stderr, "cannot open %s\n", display.name().c_str());
        return 1;
    }
    for (const auto& keyword : keywords) {
        if (!bindCharacters(keymapDisplay, keyword.text)) {
            std::fprintf(stderr, "no spare key for every character of %s\n", keyword.text);
        }
    }
    StandInService service;
    // The list page links to a page of another site, under the spot the bench clicks.
    service.setReply("sbcxListLB.jsp",
                     Reply::html(std::string("<!DOCTYPE html><a href=\"http://other.talvimer.test/"
                                             "away\" style=\"") +
                                 linkBox + "\">away</a>"));
    service.setReply("other.talvimer.test/away",
                     Reply::html("<!DOCTYPE html><p>away<script>addEventListener('load', () => "
                                 "{ new Image().src = '/away-loaded'; });</script>"));
    XSession x(display.name());
    ProcessOptions options = outside_in::ProgramOptions(display, service);
    options.stdoutTo = Output::discard();
    options.stderrTo = Output::discard();
    Process program({TALVIMER_BINARY}, options);
    const auto window = x.findWindow(mainWindowCaption, 30s);
    if (!window) {
        std::fprintf(stderr, "the window never appeared\n");
        program.stop();
        return 1;
    }
    x.focus(*window);

    Bench bench(service, x, *window);
    // Warm-up: a window that has only just appeared may miss the first input, and the first
    // navigation of each kind starts what later ones reuse.
    for (auto& keyword : keywords) {
        for (int attempt = 0; attempt < 3 && !bench.press(keyword); ++attempt) {
        }
    }
    const std::size_t helpersBefore = webEngineHelpers(program.pid()).size();
    for (int round = 0; round < presses; ++round) {
        for (auto& keyword : keywords) {
            const auto before = webEngineHelpers(program.pid());
            const auto press = bench.press(keyword);
            for (pid_t pid : webEngineHelpers(program.pid()))
                keyword.newHelpers += !before.count(pid);
            if (!press) {
                ++keyword.missed;
                continue;
            }
            keyword.pressMs.push_back(std::max(press->listMs, press->statisticsMs));
            keyword.listMs.push_back(press->listMs);
            keyword.statisticsMs.push_back(press->statisticsMs);
        }
    }
    const std::size_t helpersAfter = webEngineHelpers(program.pid()).size();

    outside_in::CloseWithEscape(x, *window, program);
    program.stop();

    std::printf("%s %-12s %7s %6s %8s %8s %8s %8s %8s %9s %9s %8s\n", padded("keyword", 10).c_str(),
                "path", "presses", "missed", "median", "p10", "p90", "min", "max", "list med",
                "stats med", "helpers+");
    std::vector<double> medians;
    for (const auto& keyword : keywords) {
        if (keyword.pressMs.empty()) {
            std::printf("%s %-12s no press finished\n", padded(keyword.text, 10).c_str(),
                        keyword.path);
            continue;
        }
        const auto& ms = keyword.pressMs;
        medians.push_back(Quantile(ms, 0.5));
        std::printf("%s %-12s %7zu %6d %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f %9.1f %8zu\n",
                    padded(keyword.text, 10).c_str(), keyword.path, ms.size(), keyword.missed,
                    Quantile(ms, 0.5), Quantile(ms, 0.1), Quantile(ms, 0.9),
                    *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()), Quantile(keyword.listMs, 0.5),
                    Quantile(keyword.statisticsMs, 0.5), keyword.newHelpers);
    }
    std::printf(
        "times in ms from just before the click until the stand-in had both requests; the click "
        "itself takes some: a 20 ms pause after the pointer moves, libxdo's press-release gap\n");
    std::printf(
        "(list med, stats med: until each request; helpers+: QtWebEngineProcess children "
        "new after a press, summed)\n");
    std::printf("QtWebEngineProcess children: %zu after warm-up, %zu at the end\n", helpersBefore,
                helpersAfter);
    if (medians.size() == 2) {
        std::printf("staged / direct (medians): %.2f\n", medians[1] / medians[0]);
    }
    XCloseDisplay(keymapDisplay);
    display.stop();
    return medians.size() == 2 ? 0 : 1;
}
