// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The yardstick for memory after the first query: the least a Qt WebEngine program can do to
// show the main window's two views. A big view loads the start page; once it has, the big view
// loads the list page and the small, disabled view the statistics page, as a press of a query
// button does.
//
//   bench_bare_two_view_window <start URL> <list URL> <statistics URL> <caption>
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[4]));
    window.resize(934, 588);
    auto* result = new QWebEngineView(&window);
    result->setGeometry(0, 0, 928, 504);
    auto* statistics = new QWebEngineView(&window);
    statistics->setGeometry(776, 528, 168, 472);
    statistics->setEnabled(false);

    // The URLs go out as given: their escapes are already those of the wire.
    const QUrl list(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    const QUrl statisticsPage(QString::fromUtf8(argv[3]), QUrl::StrictMode);
    bool queried = false;
    QObject::connect(result, &QWebEngineView::loadFinished, result, [&](bool) {
        if (queried) return;
        queried = true;
        result->load(list);
        statistics->load(statisticsPage);
    });
    result->load(QUrl(QString::fromUtf8(argv[1]), QUrl::StrictMode));
    window.show();
    return QApplication::exec();
}
