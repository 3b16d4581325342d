// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What a person waits for at start-up, and what the program costs in memory, measured from
// outside under a private Xvfb with the views sent through the loopback stand-in. Four programs
// are launched in turn, launch by launch, after one warm-up launch each:
//
//   talvimer                  the real program with its start page on the stand-in
//   bare Qt WebEngine window  one view loading the same start page (minimal_window.cpp)
//   bare Qt Widgets window    the main window's controls as plain widgets, no browser
//   bare two-view window      two views, sent to the list and statistics pages once the start
//                             page has loaded, as a press of 近似查询 sends talvimer's views
//
// Columns, each a median with min and max over the launches that finished:
//   visible   launch until the first frame is on screen with its controls painted (read with
//             XGetImage every millisecond; the rules are at controlsPainted and anyPainted)
//   loaded    launch until the start page's onload beacon reached the stand-in
//   PSS       the summed Pss of the smaps_rollup of the program and every descendant, 1.5 s
//             after loaded (for the Widgets window, after visible). It splits a library's pages
//             among all processes that map it, so it drops while other Qt programs run on the
//             machine (the "other Qt" column counts them at each reading; so would USS). "anon"
//             is the part that does not: Pss_Anon + Pss_Shmem, the memory the tree allocated.
//   query     the same 1.5 s after both pages of the first query loaded: talvimer after a click
//             on 近似查询, the two-view window after its own navigation
//
//   bench_startup [launches]      (default 10 per program)
//
// With TALVIMER_BENCH_FRAMES=<directory> set, the window's frame at the moment "visible" fired is
// written there as <program>-<launch>.ppm, to check the rules by eye.
#include "common/outside_in.h"
#include "query/expected_urls.h"
#include "statistics.h"
#include "support/process.h"
#include "support/process_tree.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds every wait of a launch; a launch that runs past one is counted as missed.
constexpr auto stepTimeout = 30s;
// How long after loading the memory is read: lets the renderers finish their start-up work.
constexpr auto settle = 1500ms;
constexpr auto pollInterval = 1ms;

constexpr char startPage[] = "http://start.talvimer.test/welcome.html";

// A page that tells the stand-in it has loaded, at /loaded-<name>.
std::string beaconPage(const std::string& name) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
           "</title></head><body onload=\"fetch('/loaded-" + name +
           "?' + Math.random())\"><h1>Talvimer</h1><p>" + name + " page</p></body></html>";
}

// What the program's process tree holds in memory, read from each process's smaps_rollup.
struct TreeMemory {
    double pssMiB = 0;   // shared pages split among every process that maps them
    double anonMiB = 0;  // of that, anonymous and shared memory: none of it is a file's
    int processes = 0;
    // Processes outside the tree that map Qt too: each one lowers the tree's PSS, since shared
    // library pages are then split more ways.
    int otherQtProcesses = 0;
};

// Whether the process maps Qt's core library (false if its maps cannot be read).
bool mapsQt(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libQt6Core.so") != std::string::npos) return true;
    }
    return false;
}

// `root` and every process below it; nullopt if the program's own smaps_rollup cannot be read
// (it has gone, or belongs to another user). A descendant that ends meanwhile no longer counts.
std::optional<TreeMemory> treeMemory(pid_t root) {
    struct Rollup {
        long pssKiB = 0;
        long anonKiB = 0;
    };
    auto read = [](pid_t pid) -> std::optional<Rollup> {
        std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        std::optional<Rollup> rollup;
        while (std::getline(file, line)) {
            if (!rollup) rollup.emplace();
            if (line.rfind("Pss:", 0) == 0) rollup->pssKiB = std::atol(line.c_str() + 4);
            if (line.rfind("Pss_Anon:", 0) == 0 || line.rfind("Pss_Shmem:", 0) == 0)
                rollup->anonKiB += std::atol(line.c_str() + line.find(':') + 1);
        }
        return rollup;
    };
    const auto own = read(root);
    if (!own) return std::nullopt;
    long pssKiB = own->pssKiB;
    long anonKiB = own->anonKiB;
    std::set<pid_t> tree = {root, ::getpid()};
    for (const ProcessEntry& entry : DescendantsOf(root)) {
        if (!entry.alive()) continue;
        if (const auto rollup = read(entry.pid)) {
            pssKiB += rollup->pssKiB;
            anonKiB += rollup->anonKiB;
            tree.insert(entry.pid);
        }
    }
    TreeMemory memory;
    memory.pssMiB = static_cast<double>(pssKiB) / 1024.0;
    memory.anonMiB = static_cast<double>(anonKiB) / 1024.0;
    memory.processes = static_cast<int>(tree.size()) - 1;
    for (const ProcessEntry& entry : AllProcesses()) {
        memory.otherQtProcesses += entry.alive() && !tree.count(entry.pid) && mapsQt(entry.pid);
    }
    return memory;
}

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool white() const { return red >= 0xf0 && green >= 0xf0 && blue >= 0xf0; }
    // Text, not the grey of a frame or a button's face.
    bool dark() const { return red < 0x60 && green < 0x60 && blue < 0x60; }
    // A button's face or a status bar's background.
    bool light() const { return red >= 0xc0 && green >= 0xc0 && blue >= 0xc0; }
    bool operator==(const Rgb&) const = default;
};

// An XImage of a rectangle of a window, freed with it.
class Image {
public:
    Image(Display* display, Window window, int x, int y, int width, int height)
        : m_image(XGetImage(display, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap)) {}
    ~Image() {
        if (m_image) XDestroyImage(m_image);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // False if the window was gone or not viewable: X reports an error and there is no image.
    explicit operator bool() const { return m_image != nullptr; }
    int width() const { return m_image->width; }
    int height() const { return m_image->height; }

    Rgb at(int x, int y) const {
        const unsigned long pixel = XGetPixel(m_image, x, y);
        auto channel = [pixel](unsigned long mask) {
            return static_cast<int>((pixel & mask) >> std::countr_zero(mask) & 0xff);
        };
        return {channel(m_image->red_mask), channel(m_image->green_mask),
                channel(m_image->blue_mask)};
    }

    int count(const std::function<bool(Rgb)>& test) const {
        int found = 0;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) found += test(at(x, y));
        }
        return found;
    }

    // Binary PPM, which ImageMagick and any image viewer read.
    bool save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width() << ' ' << height() << "\n255\n";
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                const Rgb rgb = at(x, y);
                out.put(static_cast<char>(rgb.red));
                out.put(static_cast<char>(rgb.green));
                out.put(static_cast<char>(rgb.blue));
            }
        }
        return static_cast<bool>(out);
    }

private:
    XImage* m_image = nullptr;
};

// How the bench sees a window's first frame.
enum class Painted {
    Controls,  // the main window's keyword box, first button and status bar are painted
    Anything,  // for a window without those controls: any pixel differs from the screen before
};

// The main window's controls are painted, in window coordinates: the keyword box's right part,
// past its text and caret, is white (x 120..179, y 14..25); inside the 相同查询 button's 4 px
// border (202,12 80x16) and in the status bar's first part (the bottom 20 px, x 0..199) at least
// 20 pixels are dark (text) and at least half are light (the face). An unpainted window reads
// back black here, so dark pixels alone would not tell.
bool controlsPainted(Display* display, Window window, int windowHeight) {
    auto textOnFace = [](const Image& image) {
        return image && image.count([](Rgb p) { return p.dark(); }) >= 20 &&
               2 * image.count([](Rgb p) { return p.light(); }) >= image.width() * image.height();
    };
    const Image box(display, window, 120, 14, 60, 12);
    if (!box || box.count([](Rgb p) { return !p.white(); }) > 0) return false;
    return textOnFace(Image(display, window, 202, 12, 80, 16)) &&
           textOnFace(Image(display, window, 0, windowHeight - 20, 200, 20));
}

// Any pixel of the window's middle row or middle column differs from what the screen showed
// there just before launch. Until its first frame a mapped Qt window reads back as the screen
// below it did (all black on this Xvfb); a view's first frame is its white page area.
bool anyPainted(Display* display, Window window, int width, int height, int left, int top,
                const Image& before) {
    const Image row(display, window, 0, height / 2, width, 1);
    const Image column(display, window, width / 2, 0, 1, height);
    if (!row || !column) return false;
    auto changed = [&](Rgb now, int screenX, int screenY) {
        return screenX >= 0 && screenY >= 0 && screenX < before.width() &&
               screenY < before.height() && !(now == before.at(screenX, screenY));
    };
    for (int x = 0; x < width; ++x) {
        if (changed(row.at(x, 0), left + x, top + height / 2)) return true;
    }
    for (int y = 0; y < height; ++y) {
        if (changed(column.at(0, y), left + width / 2, top + y)) return true;
    }
    return false;
}

// The screen's pixels, read through a connection of the bench's own.
class ScreenPixels {
public:
    explicit ScreenPixels(const std::string& name) : m_display(XOpenDisplay(name.c_str())) {}
    ~ScreenPixels() {
        if (m_display) XCloseDisplay(m_display);
    }
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    Display* display() const { return m_display; }

    Image whole() const {
        return {m_display, DefaultRootWindow(m_display), 0,
                0,         DisplayWidth(m_display, 0),   DisplayHeight(m_display, 0)};
    }

private:
    Display* m_display = nullptr;
};

struct Launch {
    double visibleMs = 0;
    std::optional<double> loadedMs;
    std::optional<TreeMemory> memory;       // at start-up
    std::optional<TreeMemory> queryMemory;  // after the first query
};

enum class Query {
    NotAsked,
    Click,   // a click on 近似查询 sends the views to the list and statistics pages
    Itself,  // the program goes there by itself once the start page has loaded
};

struct Program {
    const char* name;
    const char* key;  // for frame file names
    std::vector<std::string> argv;
    std::string caption;
    Painted painted;
    bool loadsStartPage;
    Query query;
    std::vector<Launch> launches;
    int missed = 0;
};

class Bench {
public:
    Bench(VirtualDisplay& display, StandInService& service, XSession& x, ScreenPixels& screen,
          std::string framesDirectory)
        : m_display(display),
          m_service(service),
          m_x(x),
          m_screen(screen),
          m_framesDirectory(std::move(framesDirectory)) {}

    // One launch, or nullopt (with the step that ran out of time on stderr).
    std::optional<Launch> launch(const Program& program, int number) {
        m_service.clear();
        m_x.mappedTopLevels();  // forgets the maps so far
        const Image before = m_screen.whole();
        ProcessOptions options = outside_in::ProgramOptions(m_display, m_service);
        options.stdoutTo = Output::discard();
        options.stderrTo = Output::discard();
        auto missed = [&](const char* step) {
            std::fprintf(stderr, "%s, launch %d missed: no %s (each wait ends after %.0f s)\n",
                         program.name, number, step,
                         std::chrono::duration<double>(stepTimeout).count());
            return std::nullopt;
        };

        const auto launched = Clock::now();
        Process process(program.argv, options);
        const auto deadline = launched + stepTimeout;
        std::optional<XWindow> window;
        // Once anything has been mapped, the caption decides which window is the program's.
        bool mapped = false;
        while (!window && Clock::now() < deadline) {
            mapped = !m_x.mappedTopLevels().empty() || mapped;
            if (mapped) window = m_x.findWindow(program.caption, 0ms);
            if (!window) std::this_thread::sleep_for(pollInterval);
        }
        if (!window) return missed("window");
        const auto geometry = m_x.geometry(*window);
        if (!geometry) return missed("window geometry");
        Display* display = m_screen.display();
        auto painted = [&] {
            return program.painted == Painted::Controls
                       ? controlsPainted(display, *window, geometry->height)
                       : anyPainted(display, *window, geometry->width, geometry->height,
                                    geometry->x, geometry->y, before);
        };
        bool visible = false;
        while (!(visible = painted()) && Clock::now() < deadline)
            std::this_thread::sleep_for(pollInterval);
        const auto shown = Clock::now();
        if (!visible) return missed("painted frame");
        if (!m_framesDirectory.empty()) {
            const Image frame(display, *window, 0, 0, geometry->width, geometry->height);
            if (frame) {
                frame.save(m_framesDirectory + "/" + program.key + "-" + std::to_string(number) +
                           ".ppm");
            }
        }

        Launch result;
        result.visibleMs = MsBetween(launched, shown);
        if (program.loadsStartPage) {
            const auto loaded = m_service.waitForRequest("/loaded-start", stepTimeout);
            if (!loaded) return missed("start page beacon");
            result.loadedMs = MsBetween(launched, loaded->received);
        }
        if (program.query != Query::Itself) {
            std::this_thread::sleep_for(settle);
            result.memory = treeMemory(process.pid());
            if (!result.memory) return missed("readable smaps_rollup");
        }
        if (program.query != Query::NotAsked) {
            if (program.query == Query::Click && !clickSimilar(*window)) {
                return missed("request for the list page after a click on 近似查询");
            }
            if (!m_service.waitForRequest("/loaded-list", stepTimeout)) {
                return missed("list page beacon");
            }
            if (!m_service.waitForRequest("/loaded-statistics", stepTimeout)) {
                return missed("statistics page beacon");
            }
            std::this_thread::sleep_for(settle);
            result.queryMemory = treeMemory(process.pid());
            if (!result.queryMemory) return missed("readable smaps_rollup");
        }

        m_x.requestClose(*window);
        if (!process.waitExit(10s)) process.stop();
        // The next launch compares against the screen without this window.
        m_x.waitUntilGone(*window, 10s);
        return result;
    }

private:
    // Clicks 近似查询, again should a click be missed, until the list page is asked for.
    bool clickSimilar(XWindow window) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_x.click(window, similarButtonSpot.x, similarButtonSpot.y);
            if (m_service.waitForRequest("sbcxListLB.jsp", 5s)) return true;
        }
        return false;
    }

    VirtualDisplay& m_display;
    StandInService& m_service;
    XSession& m_x;
    ScreenPixels& m_screen;
    std::string m_framesDirectory;
};

struct Summary {
    std::optional<double> median;
    std::string text = "-";  // "1234 (1100-1500)"
};

Summary summarise(const std::vector<Launch>& launches,
                  const std::function<std::optional<double>(const Launch&)>& field,
                  const char* format) {
    std::vector<double> values;
    for (const Launch& launch : launches) {
        if (const auto value = field(launch)) values.push_back(*value);
    }
    if (values.empty()) return {};
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    const double median = Quantile(values, 0.5);
    char text[64];
    std::snprintf(text, sizeof text, format, median, *least, *most);
    return {median, text};
}

}  // namespace

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char* frames = std::getenv("TALVIMER_BENCH_FRAMES");
    VirtualDisplay display;
    if (!display.running()) {
        std::fprintf(stderr, "no virtual display: %s\n", display.error().c_str());
        return 1;
    }
    StandInService service;
    service.setReply("welcome.html", Reply::html(beaconPage("start")));
    service.setReply("sbcxListLB.jsp", Reply::html(beaconPage("list")));
    service.setReply("sbcxListTJ.jsp", Reply::html(beaconPage("statistics")));
    service.setReply("/loaded-", Reply::html("ok"));
    XSession x(display.name());
    x.watchTopLevelMaps();
    ScreenPixels screen(display.name());
    if (!screen.display()) {
        std::fprintf(stderr, "cannot open %s\n", display.name().c_str());
        return 1;
    }

    // What a press of 近似查询 sends for the keyword box's 洪荒之力.
    const KindUrls& similar = sampleKeywordUrls[1];
    std::vector<Program> programs = {
        {"talvimer",
         "talvimer",
         {TALVIMER_START_PAGE_PROBE},
         mainWindowCaption,
         Painted::Controls,
         true,
         Query::Click,
         {}},
        {"bare Qt WebEngine window",
         "webengine",
         {TALVIMER_MINIMAL_WINDOW, startPage, "minimal"},
         "minimal",
         Painted::Anything,
         true,
         Query::NotAsked,
         {}},
        {"bare Qt Widgets window",
         "widgets",
         {TALVIMER_BARE_WIDGETS_WINDOW},
         mainWindowCaption,
         Painted::Controls,
         false,
         Query::NotAsked,
         {}},
        {"bare two-view window",
         "twoview",
         {TALVIMER_BARE_TWO_VIEW_WINDOW, startPage, similar.list, similar.statistics, "two views"},
         "two views",
         Painted::Anything,
         true,
         Query::Itself,
         {}},
    };

    Bench bench(display, service, x, screen, frames ? frames : "");
    // One warm-up each, so that every program finds the same disk caches.
    for (const Program& program : programs) bench.launch(program, 0);
    for (int number = 1; number <= launches; ++number) {
        for (Program& program : programs) {
            if (auto launch = bench.launch(program, number)) {
                program.launches.push_back(*launch);
            } else {
                ++program.missed;
            }
        }
    }

    using Field = std::function<std::optional<double>(const Launch&)>;
    auto memoryField = [](bool query, double TreeMemory::*value) -> Field {
        return [query, value](const Launch& l) -> std::optional<double> {
            const auto& memory = query ? l.queryMemory : l.memory;
            if (!memory) return std::nullopt;
            return (*memory).*value;
        };
    };
    auto countField = [](int TreeMemory::*value) -> Field {
        return [value](const Launch& l) -> std::optional<double> {
            if (!l.memory && !l.queryMemory) return std::nullopt;
            const TreeMemory& memory = l.memory ? *l.memory : *l.queryMemory;
            return memory.*value;
        };
    };
    const char* const ms = "%.0f (%.0f-%.0f)";
    const char* const mib = "%.1f (%.1f-%.1f)";
    struct Column {
        const char* heading;
        int width;
        Field field;
        const char* format;
    };
    const std::vector<Column> columns = {
        {"visible ms", 15, [](const Launch& l) { return std::optional(l.visibleMs); }, ms},
        {"loaded ms", 15, [](const Launch& l) { return l.loadedMs; }, ms},
        {"PSS MiB", 19, memoryField(false, &TreeMemory::pssMiB), mib},
        {"anon MiB", 19, memoryField(false, &TreeMemory::anonMiB), mib},
        {"query PSS MiB", 19, memoryField(true, &TreeMemory::pssMiB), mib},
        {"query anon MiB", 19, memoryField(true, &TreeMemory::anonMiB), mib},
        {"procs", 9, countField(&TreeMemory::processes), "%.0f (%.0f-%.0f)"},
        {"other Qt", 9, countField(&TreeMemory::otherQtProcesses), "%.0f (%.0f-%.0f)"},
    };
    std::printf("%-25s %4s %6s", "program", "runs", "missed");
    for (const Column& column : columns) std::printf(" %*s", column.width, column.heading);
    std::printf("\n");
    // Per program, the median of each column.
    std::vector<std::vector<std::optional<double>>> medians;
    for (const Program& program : programs) {
        std::printf("%-25s %4zu %6d", program.name, program.launches.size(), program.missed);
        auto& row = medians.emplace_back();
        for (const Column& column : columns) {
            const Summary summary = summarise(program.launches, column.field, column.format);
            std::printf(" %*s", column.width, summary.text.c_str());
            row.push_back(summary.median);
        }
        std::printf("\n");
    }
    std::printf(
        "median (min-max) over the launches that finished. visible: until the first frame with "
        "the controls painted (talvimer, Widgets) or any pixel changed (the views-only windows); "
        "loaded: until the start page's onload beacon; PSS and its anonymous and shmem part "
        "(anon) of the whole process tree "
        "%.1f s after loaded (Widgets: after visible); query: %.1f s after both pages of the "
        "first query loaded; procs: processes in the tree; other Qt: processes outside it that "
        "map Qt (they lower the tree's PSS)\n",
        std::chrono::duration<double>(settle).count(),
        std::chrono::duration<double>(settle).count());

    auto ratio = [](const char* what, std::optional<double> mine, std::optional<double> theirs,
                    const char* target) {
        if (!mine || !theirs) {
            std::printf("%-52s no figures\n", what);
            return;
        }
        std::printf("%-52s %8.1f / %8.1f = %5.2f  %s\n", what, *mine, *theirs, *mine / *theirs,
                    target);
    };
    // Rows: talvimer, WebEngine, Widgets, two-view; columns as above.
    ratio("visible talvimer / bare Widgets (ms)", medians[0][0], medians[2][0], "(target <= 1.5)");
    ratio("loaded talvimer / bare WebEngine (ms)", medians[0][1], medians[1][1], "(target <= 1.0)");
    ratio("PSS at start-up talvimer / bare WebEngine (MiB)", medians[0][2], medians[1][2],
          "(target <= 1.0)");
    ratio("PSS after first query talvimer / bare two-view (MiB)", medians[0][4], medians[3][4], "");
    ratio("anon at start-up talvimer / bare WebEngine (MiB)", medians[0][3], medians[1][3], "");
    ratio("anon after first query talvimer / bare two-view (MiB)", medians[0][5], medians[3][5],
          "");
    const bool complete = std::all_of(programs.begin(), programs.end(),
                                      [](const Program& p) { return !p.launches.empty(); });
    return complete ? 0 : 1;
}
