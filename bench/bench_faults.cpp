// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What faults of the service do to the program: the real MainWindow, offscreen and in-process,
// its web views sent through a loopback stand-in of the service that is down, slow, failing,
// huge, silent or serves a page whose script never ends. For each fault it measures
//   - the longest gap between ticks of a 10 ms timer on the program's event loop while the views
//     load the faulty pages, and again while the next query is issued and loads, both as they
//     are and less what the machine's own stalls (see MachineMeter) cover of them;
//   - the time from the next press until the stand-in holds each of its two requests;
//   - whether any window besides MainWindow showed.
// The program should never stall for more than 100 ms and the next query should go out at once;
// the figures are reported, not judged.
//
//   bench_faults [runs] [--direct]
//     runs      how often each fault is measured (3)
//     --direct  the keyword 洪荒之力, whose URLs the views load as they are, instead of "abc",
//               whose escapes of letters take the staged navigation
#include "query/query.h"
#include "support/stand_in_service.h"
#include "window/controls.h"
#include "window/guards.h"
#include "window/mainwindow.h"
#include "window/start.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// How long each phase lets the event loop run. Long enough for every fault to take hold (the
// 10 MiB page to arrive, the script to start looping) and for the next pages to load.
constexpr auto faultPhase = 3000ms;
constexpr auto nextPhase = 3000ms;
constexpr auto settle = 1000ms;
// A bound on waiting for the next query's requests, far above "at once".
constexpr auto requestBound = 20s;

double inMilliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

QWidget* mainWindow = nullptr;

QWidget* control(const char* name) {
    return mainWindow->findChild<QWidget*>(QString::fromUtf8(name));
}

// A gap between two ticks: from the tick before it to the tick that ended it.
struct Gap {
    Clock::time_point from;
    Clock::time_point to;
};

// Gaps of at least this much are kept: far above a tick, far below the 100 ms at stake.
constexpr auto gapKept = 20ms;

// Ticks every 10 ms on a thread of its own, at real-time priority where the process may have
// it, and keeps its gaps. On a virtual machine whose host takes the processors away now and
// then, this thread stalls as well, whatever the program does: on an idle machine here a bare
// 10 ms sleep loop at real-time priority misses its ticks by 40 to 160 ms twice a second. An
// event-loop gap is the program's own only where it lies outside the machine's gaps.
class MachineMeter final {
public:
    MachineMeter() : m_thread([this] { run(); }) {}
    ~MachineMeter() {
        m_stop = true;
        m_thread.join();
    }
    MachineMeter(const MachineMeter&) = delete;
    MachineMeter& operator=(const MachineMeter&) = delete;

    bool realTime() const { return m_realTime; }

    // How much of [from, to] the machine's gaps cover.
    Clock::duration coveredBetween(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        Clock::duration covered{};
        for (const Gap& gap : m_gaps) {
            const auto start = std::max(from, gap.from);
            const auto end = std::min(to, gap.to);
            if (end > start) covered += end - start;
        }
        return covered;
    }

    // The longest of the machine's gaps that ended after `since`.
    double longestMsSince(Clock::time_point since) const {
        std::lock_guard lock(m_mutex);
        Clock::duration longest{};
        for (const Gap& gap : m_gaps) {
            if (gap.to > since) longest = std::max(longest, gap.to - gap.from);
        }
        return inMilliseconds(longest);
    }

private:
    void run() {
        sched_param priority{};
        priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
        m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        auto last = Clock::now();
        while (!m_stop) {
            std::this_thread::sleep_for(10ms);
            const auto now = Clock::now();
            if (now - last >= gapKept) {
                std::lock_guard lock(m_mutex);
                m_gaps.push_back({last, now});
            }
            last = now;
        }
    }

    mutable std::mutex m_mutex;
    std::vector<Gap> m_gaps;
    std::atomic<bool> m_realTime = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Ticks every 10 ms on the event loop and keeps the gaps since the last start(), and counts the
// ticks at which a window besides MainWindow showed.
class StallMeter final {
public:
    explicit StallMeter(const MachineMeter& machine) : m_machine(machine) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start();
    }

    void start() {
        m_start = m_last = Clock::now();
        m_gaps.clear();
        m_dialogs = 0;
    }

    struct Figures {
        double longestMs = 0;  // the longest gap of the event loop
        double endMs = 0;      // when it ended, from start()
        double ownMs = 0;      // the longest part of a gap that the machine's gaps leave
        double machineMs = 0;  // the machine's longest gap meanwhile
    };

    Figures figures() {
        tick();  // a stall that is still going on counts up to now
        Figures figures;
        figures.machineMs = m_machine.longestMsSince(m_start);
        for (const Gap& gap : m_gaps) {
            const double length = inMilliseconds(gap.to - gap.from);
            if (length > figures.longestMs) {
                figures.longestMs = length;
                figures.endMs = inMilliseconds(gap.to - m_start);
            }
            const auto own = gap.to - gap.from - m_machine.coveredBetween(gap.from, gap.to);
            figures.ownMs = std::max(figures.ownMs, inMilliseconds(own));
        }
        return figures;
    }
    int dialogs() const { return m_dialogs; }

private:
    void tick() {
        const auto now = Clock::now();
        if (now - m_last >= gapKept) m_gaps.push_back({m_last, now});
        m_last = now;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != mainWindow && top->isVisible()) ++m_dialogs;
        }
    }

    const MachineMeter& m_machine;
    QTimer m_timer;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    std::vector<Gap> m_gaps;
    int m_dialogs = 0;
};

// Runs the program's event loop for a while.
void runEventLoop(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() or the bound, checking every few milliseconds.
void runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done() && Clock::now() < deadline) runEventLoop(5ms);
}

// Waits on a thread of its own for the stand-in to hold a request, and notes when it came.
class Arrival final {
public:
    Arrival(const StandInService& service, std::string target)
        : m_thread([this, &service, target = std::move(target)] {
              const auto request = service.waitForRequest(
                  [&](const RecordedRequest& r) { return r.target == target; }, requestBound);
              if (request) m_at = Clock::now();
              m_done = true;
          }) {}
    ~Arrival() { m_thread.join(); }
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

    bool done() const { return m_done; }
    std::optional<Clock::time_point> at() const { return m_done ? m_at : std::nullopt; }

private:
    std::optional<Clock::time_point> m_at;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

struct Fault {
    const char* name;
    std::function<void()> begin;  // makes the service faulty
    std::function<void()> end;    // makes it well again
    bool press = true;            // false: the faulty phase runs without a query
};

struct FaultFigures {
    // Event-loop stalls while the faulty pages load and around the next query: the longest
    // gaps, and the longest parts of gaps that the machine's own stalls do not cover.
    std::vector<double> faultStallMs;
    std::vector<double> faultOwnMs;
    std::vector<double> nextStallMs;
    std::vector<double> nextOwnMs;
    std::vector<double> machineMs;  // the machine's longest stall in either phase
    std::vector<double> pressMs;    // how long the next press's click handler ran
    std::vector<double> listMs;     // next press to the list request at the stand-in
    std::vector<double> statisticsMs;
    int missing = 0;  // next requests that never came within the bound
    int dialogs = 0;
};

std::string summary(std::vector<double> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f", values[values.size() / 2], values.back());
    return text;
}

double maxOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool direct = argc > 2 && std::string(argv[2]) == "--direct";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    StandInService service;
    // The browser reads its flags once, when the toolkit brings it up.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", service.chromiumFlags().c_str(), 1);
    const auto application = InitialiseToolkit();
    mainWindow = new MainWindow(TALVIMER_START_PAGE);
    mainWindow->show();
    auto* keywordBox = qobject_cast<QLineEdit*>(control(keywordBoxName));
    auto* similar = qobject_cast<QPushButton*>(control(similarButtonName));
    auto* agency = qobject_cast<QPushButton*>(control(agencyButtonName));
    // An ASCII keyword's escapes do not survive QUrl, so each press takes the staged
    // navigation, which needs a renderer to run its script; the other keyword's URLs load as
    // they are.
    const char* keyword = direct ? "洪荒之力" : "abc";
    keywordBox->setText(QString::fromUtf8(keyword));
    const std::string encoded = direct ? "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B" : "%61%62%63";
    std::string nextStatistics =
        BuildRequestUrl(QueryKind::Agency, QueryPage::Statistics, encoded).toStdString();
    nextStatistics.pop_back();  // the fragment never goes on the wire
    const std::string nextList =
        BuildRequestUrl(QueryKind::Agency, QueryPage::List, encoded).toStdString();

    const MachineMeter machine;
    StallMeter meter(machine);
    auto reply = [&](Reply r) { return [&service, r] { service.setDefaultReply(r); }; };
    auto wellAgain = [&service] { service.setDefaultReply(Reply::page()); };
    const std::vector<Fault> faults = {
        {"idle (no query)", wellAgain, wellAgain, false},
        {"none (a small page)", reply(Reply::page()), wellAgain},
        // The service comes back on the same port without the browser being told anything.
        {"down (nothing listens)", [&service] { service.stopListening(); },
         [&service] { service.resumeListening(); }},
        {"10 s slow", reply(Reply::slow(10s)), wellAgain},
        {"500", reply(Reply::serverError()), wellAgain},
        {"10 MiB page", reply(Reply::big()), wellAgain},
        {"never answers", reply(Reply::hang()), wellAgain},
        {"script loops for ever", reply(Reply::endlessScript()), wellAgain},
    };

    // The first query starts the browser's renderer and network service; not measured.
    similar->click();
    runEventLoop(faultPhase);

    std::vector<FaultFigures> figures(faults.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t f = 0; f < faults.size(); ++f) {
            const Fault& fault = faults[f];
            FaultFigures& figure = figures[f];
            fault.begin();
            service.clear();
            meter.start();
            const auto faultPressed = Clock::now();
            if (fault.press) similar->click();
            const double faultPressMs = inMilliseconds(Clock::now() - faultPressed);
            runEventLoop(faultPhase);
            const StallMeter::Figures faulty = meter.figures();
            figure.faultStallMs.push_back(faulty.longestMs);
            figure.faultOwnMs.push_back(faulty.ownMs);
            figure.dialogs += meter.dialogs();

            fault.end();
            service.clear();
            meter.start();
            const Arrival list(service, nextList);
            const Arrival statistics(service, nextStatistics);
            const auto pressed = Clock::now();
            agency->click();
            figure.pressMs.push_back(inMilliseconds(Clock::now() - pressed));
            runEventLoopUntil([&] { return list.done() && statistics.done(); }, requestBound);
            // The next pages get the rest of the phase to load, counted from the press.
            runEventLoop(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max<Clock::duration>(pressed + nextPhase - Clock::now(), 0ms)));
            const StallMeter::Figures next = meter.figures();
            figure.nextStallMs.push_back(next.longestMs);
            figure.nextOwnMs.push_back(next.ownMs);
            figure.machineMs.push_back(std::max(faulty.machineMs, next.machineMs));
            figure.dialogs += meter.dialogs();
            double arrivedMs[2] = {-1, -1};
            const std::pair<const Arrival*, std::vector<double>*> arrivals[] = {
                {&list, &figure.listMs}, {&statistics, &figure.statisticsMs}};
            for (int k = 0; k < 2; ++k) {
                if (const auto at = arrivals[k].first->at()) {
                    arrivedMs[k] = inMilliseconds(*at - pressed);
                    arrivals[k].second->push_back(arrivedMs[k]);
                } else {
                    ++figure.missing;
                }
            }
            std::fprintf(stderr,
                         "%-24s faulty: press %3.0f ms, stall %4.0f ms (own %3.0f, machine %3.0f) "
                         "ending %4.0f ms after it; next: press %3.0f ms, stall %4.0f ms (own "
                         "%3.0f, machine %3.0f) ending %4.0f ms after it, requests after %4.0f / "
                         "%4.0f ms\n",
                         fault.name, faultPressMs, faulty.longestMs, faulty.ownMs, faulty.machineMs,
                         faulty.endMs, figure.pressMs.back(), next.longestMs, next.ownMs,
                         next.machineMs, next.endMs, arrivedMs[0], arrivedMs[1]);
            runEventLoop(settle);
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }

    std::printf(
        "%d runs of each fault; the keyword \"%s\"; times in ms, median / max. stall: longest "
        "event-loop gap; own: its longest part outside the machine's own stalls; machine: the "
        "machine's longest stall, seen by a thread at %s priority; dialogs: timer ticks that saw "
        "a window besides MainWindow\n",
        runs, keyword, machine.realTime() ? "real-time" : "normal");
    std::printf("%-24s %10s %10s %10s %10s %10s %10s %14s %14s %7s %7s\n", "fault", "stall", "own",
                "stall next", "own next", "machine", "next press", "next list req",
                "next stats req", "missing", "dialogs");
    for (std::size_t f = 0; f < faults.size(); ++f) {
        const FaultFigures& figure = figures[f];
        const double worst = std::max(maxOf(figure.faultOwnMs), maxOf(figure.nextOwnMs));
        std::printf("%-24s %10s %10s %10s %10s %10s %10s %14s %14s %7d %7d%s\n", faults[f].name,
                    summary(figure.faultStallMs).c_str(), summary(figure.faultOwnMs).c_str(),
                    summary(figure.nextStallMs).c_str(), summary(figure.nextOwnMs).c_str(),
                    summary(figure.machineMs).c_str(), summary(figure.pressMs).c_str(),
                    summary(figure.listMs).c_str(), summary(figure.statisticsMs).c_str(),
                    figure.missing, figure.dialogs,
                    worst > 100 ? "  the program stalled over 100 ms" : "");
    }

    delete mainWindow;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    service.stop();
    DisarmDisplayLossStop();
    return 0;
}
