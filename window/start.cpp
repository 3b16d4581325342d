// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/start.h"

#include "window/fatal.h"
#include "window/guards.h"
#include "window/mainwindow.h"

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>

namespace {

// A normal run prints nothing: warnings are kept for the fatal stop, errors reach stderr.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const QByteArray text = message.toLocal8Bit();
    if (type == QtWarningMsg) {
        NoteWarning(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        return;
    }
    std::fprintf(stderr, "%s\n", text.constData());
}

// Without a session bus, libdbus would launch one that outlives the program. It takes
// $XDG_RUNTIME_DIR/bus only when that is a socket of the real user's.
void keepOffAMissingSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (!runtime.isEmpty() && ::lstat((runtime + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid()) {
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// Sets name to value unless the user has set it.
void setUnlessSet(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

void prepareBrowserEnvironment() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Ours first, so that flags the environment already holds win. Chromium drops a page's input
    // until its first paint is reported presented, which Qt reports only with the next frame (a
    // caret's blink later): keys held for the page, or typed as it appears, would be lost.
    const QByteArray existing = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ("--log-level=3 --allow-pre-commit-input " + existing).trimmed());
    // Qt Quick in software, or the first browser would make Qt recreate the window for OpenGL.
    setUnlessSet("QT_QUICK_BACKEND", "software");
    // Page content for screen readers, which Qt WebEngine shows on Linux only when asked.
    setUnlessSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // The program writes nothing: no shader caches of Qt's or of the GL driver.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

// Qt's own texts (the views' context menu among them) in Simplified Chinese where installed.
void loadChineseTranslations(QCoreApplication* app) {
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const auto* catalogue : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(catalogue), directory))
            app->installTranslator(translator);
    }
}

// Han characters in their Simplified Chinese forms whatever the locale: the widgets' font falls
// back first to the family fontconfig chooses for Simplified Chinese, not for the locale's
// language (Japanese forms under C.UTF-8). A language set for fontconfig (FC_LANG) still wins.
void preferSimplifiedChineseGlyphs() {
    if (!qEnvironmentVariableIsEmpty("FC_LANG")) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* family = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        QFont font = QApplication::font();
        font.setFamilies({font.family(), QString::fromUtf8(reinterpret_cast<char*>(family))});
        QApplication::setFont(font);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
}

}  // namespace

std::unique_ptr<QApplication> InitialiseToolkit() {
    qInstallMessageHandler(quietMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    keepOffAMissingSessionBus();
    prepareBrowserEnvironment();
    // Chromium takes its own pages' language from the default locale; a --lang flag still wins.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The program takes no arguments; Qt sees only its name.
    static int argc = 1;
    static char name[] = "talvimer";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("talvimer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvimer/talvimer.svg")));
    // Lets desktops match the window to its installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.talvimer"));
    loadChineseTranslations(application.get());
    preferSimplifiedChineseGlyphs();
    RegisterAccessibility();
    InstallSessionGuards();
    StopWhenDisplayIsLost();
    return application;
}

int StartProgram(const QByteArray& startPage) {
    InstallFatalHandlers();
    const auto application = InitialiseToolkit();
    // Every floating-point exception masked: a design size of 0 gives an infinity, not a trap.
    std::fesetenv(FE_DFL_ENV);
    const QPointer<MainWindow> window = new MainWindow(startPage);
    window->show();
    window->activateWindow();
    QApplication::exec();
    // The closed window was deleted later: it goes before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
    DisarmDisplayLossStop();
    return 0;
}
