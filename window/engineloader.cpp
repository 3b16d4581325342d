// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "browser/browserengine.h"
#include "window/fatal.h"
#include "window/guards.h"

#include <QCoreApplication>
#include <QString>

#include <dlfcn.h>

namespace {

BrowserEngine* load() {
    MakeSharedOpenGLContext();
    // Beside the program (the build tree), else its installed place; never a path relative to
    // the working directory or a search of the library path.
    const QString program = QCoreApplication::applicationDirPath() + u'/';
    QByteArray failures;
    for (const QString& directory : {program, program + QStringLiteral(TALVIMER_ENGINE_DIR "/")}) {
        const QByteArray path =
            (directory + QStringLiteral("libtalvimer_browser.so")).toLocal8Bit();
        void* library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failures += QByteArray("\n  ") + ::dlerror();
            continue;
        }
        if (auto* entry =
                reinterpret_cast<BrowserEngine* (*)()>(::dlsym(library, "TalvimerBrowserEngine"))) {
            return entry();
        }
        failures += "\n  " + path + ": no engine entry";
    }
    FatalStop("the browser engine could not be loaded:" + failures.toStdString());
}

}  // namespace

BrowserEngine& LoadedBrowserEngine() {
    static BrowserEngine* const engine = load();
    return *engine;
}
