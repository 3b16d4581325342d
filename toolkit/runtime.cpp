// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/runtime.h"

#include "session.h"
#include "toolkit/fatal.h"
#include "widgets.h"

#include <QApplication>
#include <QByteArray>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

std::vector<void (*)()>& exitRoutines() {
    static std::vector<void (*)()> routines;
    return routines;
}

std::unique_ptr<QApplication>& application() {
    static std::unique_ptr<QApplication> app;
    return app;
}

int quitCode = 0;

// A normal run prints nothing: Qt's and the browser's informational chatter is dropped,
// real errors still reach stderr.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const QByteArray text = message.toLocal8Bit();
    if (type == QtWarningMsg) {
        RememberWarning(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        return;
    }
    const QByteArray line = text + '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)ignored;
}

// The program writes nothing: no shader caches of Qt's or of the GL driver.
void prepareNoDiskCaches() {
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

// Without a session bus, libdbus would start one of its own (dbus-launch) for the first
// library that asks, and it would outlive the program. An address that no library can use
// keeps them all off the bus instead; where a bus exists nothing changes. libdbus takes an
// empty address as none, and $XDG_RUNTIME_DIR/bus only when it is a socket itself (not a link
// to one) of the real user's; anything else would make it launch a bus.
void prepareSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (!runtime.isEmpty() && ::lstat((runtime + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid()) {
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void prepareBrowserEnvironment() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Our flag goes first so that anything the environment already asks for wins.
    QByteArray flags = "--log-level=3";
    const QByteArray existing = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!existing.isEmpty()) flags += ' ' + existing;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Qt Quick, which draws the web views, renders in software: otherwise the first browser
    // would make Qt recreate the window, already on screen, for OpenGL (it flickers and loses
    // its place with the window manager), or the window would wait for OpenGL before its first
    // frame. Whatever the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // Without it Qt WebEngine shows screen readers no page content on Linux; whatever the user
    // set is kept.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    }
}

// The program is Chinese whatever the user's locale. Chromium picks the language of its own pages
// (error pages, pickers) and its locale pak from the default locale when the engine starts, so
// this comes before the first profile; a --lang the user gave among the browser flags still wins.
void prepareChineseLocale() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

// Qt's own texts, the web views' context menu among them, from Qt's Simplified Chinese
// translations; where they are not installed, Qt's English stays.
void loadChineseTranslations(QCoreApplication* app) {
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const auto* catalogue : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(catalogue), directory)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
}

}  // namespace

void InitialiseToolkit() {
    if (application()) return;
    qInstallMessageHandler(quietMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    prepareNoDiskCaches();
    prepareSessionBus();
    prepareBrowserEnvironment();
    prepareChineseLocale();
    // The program takes no arguments; Qt sees only the program's name.
    static int argc = 1;
    static char name[] = "talvimer";
    static char* argv[] = {name, nullptr};
    application() = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("talvimer"));
    loadChineseTranslations(application().get());
    // Lets desktops match the window to its installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.talvimer"));
    QApplication::setQuitOnLastWindowClosed(true);
    RegisterAccessibleWidgets();
    InstallSessionGuards();
}

void RegisterExitRoutine(void (*routine)()) {
    exitRoutines().push_back(routine);
}

void RunExitRoutines() {
    auto routines = std::move(exitRoutines());
    exitRoutines().clear();
    for (auto routine : routines) routine();
}

int RunEventLoop() {
    quitCode = QApplication::exec();
    // A closed window is deleted later; make sure every window is gone before the exit
    // routines run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<ToolkitWindow*>(top)) windows.emplace_back(top);
    }
    for (const auto& window : windows) delete window.data();
    return quitCode;
}

void ShutdownToolkit() {
    DisarmStrayExitGuard();
    application().reset();
}

int RunProcess(int (*startProgram)()) {
    InstallFatalHandlers();
    startProgram();
    RunExitRoutines();
    ShutdownToolkit();
    return quitCode;
}
