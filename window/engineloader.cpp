// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "browser/browserengine.h"
#include "window/fatal.h"
#include "window/guards.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

BrowserEngine* load() {
    MakeSharedOpenGLContext();
    // Beside the program, else its installed place; never the working directory or a search.
    const QString program = QCoreApplication::applicationDirPath() + u'/';
    QString failures;
    for (const QString& directory : {program, program + QStringLiteral(TALVIMER_ENGINE_DIR "/")}) {
        QLibrary library(directory + QStringLiteral("libtalvimer_browser.so"));
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using Entry = BrowserEngine* (*)();
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("TalvimerBrowserEngine"))) {
            return entry();
        }
        failures += QStringLiteral("\n  ") + library.errorString();
    }
    FatalStop("the browser engine could not be loaded:" + failures.toStdString());
}

}  // namespace

BrowserEngine& LoadedBrowserEngine() {
    static BrowserEngine* const engine = load();
    return *engine;
}
