// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The window's hot paths on the real MainWindow (offscreen platform): one size change handled, a
// storm of size changes through the event loop, and a query press up to both navigations issued.
#include "query/query.h"
#include "window/controls.h"
#include "window/guards.h"
#include "window/mainwindow.h"
#include "window/start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

MainWindow* mainWindow = nullptr;

template <typename Widget = QWidget>
Widget* control(const char* name) {
    return mainWindow->findChild<Widget*>(QString::fromUtf8(name));
}

// One size change and the layout pass it runs, without painting: the width alternates so that
// every pass really moves and sizes each control.
void sizeChange(benchmark::State& state) {
    mainWindow->setUpdatesEnabled(false);
    bool wide = false;
    for (auto _ : state) mainWindow->resize((wide = !wide) ? 1034 : 934, 588);
    mainWindow->resize(934, 588);
    mainWindow->setUpdatesEnabled(true);
}
BENCHMARK(sizeChange);

// 1,000 real size changes, each delivered and handled through the event loop; the counters
// compare the time per change of the first hundred with the last hundred.
void resizeStorm(benchmark::State& state) {
    constexpr int changes = 1000;
    double first = 0, last = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < changes; ++i) {
            timer.start();
            mainWindow->resize(700 + (i % 2 ? 300 : 0) + i % 97, 450 + i % 89);
            QCoreApplication::processEvents();
            const double ns = static_cast<double>(timer.nsecsElapsed());
            if (i < 100) first += ns;
            if (i >= changes - 100) last += ns;
        }
    }
    const double rounds = static_cast<double>(state.iterations()) * 100;
    state.counters["first100_us_per_change"] = first / rounds / 1000;
    state.counters["last100_us_per_change"] = last / rounds / 1000;
    state.SetItemsProcessed(state.iterations() * changes);
    mainWindow->resize(934, 588);
    QCoreApplication::processEvents();
}
BENCHMARK(resizeStorm)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the press to both navigations issued: read, encode, join, hand both URLs to the views.
void queryPress(benchmark::State& state) {
    const QString keyword =
        state.range(0) == 0 ? QStringLiteral("洪荒之力") : QString(state.range(0), u'荒');
    control<QLineEdit>(keywordBoxName)->setText(keyword);
    auto* button = control<QPushButton>(similarButtonName);
    for (auto _ : state) {
        button->click();
        // Let the views take up the navigations so that each press starts from the same state.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["url_bytes"] = static_cast<double>(
        BuildRequestUrl(QueryKind::Similar, QueryPage::List, EncodeKeyword(keyword)).size());
}
BENCHMARK(queryPress)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Nothing leaves the machine: the views go through a port nobody listens on.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             "--proxy-server=http://127.0.0.1:9 --proxy-bypass-list=<-loopback>", 0);
    benchmark::Initialize(&argc, argv);
    const auto application = InitialiseToolkit();
    mainWindow = new MainWindow(TALVIMER_START_PAGE);
    mainWindow->show();
    benchmark::RunSpecifiedBenchmarks();
    delete mainWindow;
    DisarmDisplayLossStop();
    benchmark::Shutdown();
    return 0;
}
