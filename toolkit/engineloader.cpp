// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "browserengine.h"
#include "toolkit/fatal.h"
#include "toolkit/inprocess.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <string>

// Qt's own, exported by Qt GUI: the context that Qt::AA_ShareOpenGLContexts would make.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr char engineLibrary[] = "libtalvimer_browser.so";

// The directory of the running program, from the kernel rather than from anything a caller
// could set.
std::string programDirectory() {
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    std::string program(path.data(), static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

BrowserEngine* engineInUse = nullptr;

BrowserEngine* load() {
    // Qt WebEngine reads the application's shared OpenGL context as it starts, even with Qt
    // Quick rendering in software (without one it crashes). Made with the application it would
    // hold up the first frame by tens of milliseconds, so it is made here, just before the
    // engine, which finds it as it loads.
    if (!QOpenGLContext::globalShareContext()) {
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        context->create();
        qt_gl_set_global_share_context(context);
    }
    std::string failures;
    const std::string program = programDirectory();
    // Never a path relative to the working directory or a search of the library path.
    if (program.empty()) FatalStop("the browser engine could not be loaded: no program path");
    for (const std::string& directory : {program, program + TALVIMER_ENGINE_DIR "/"}) {
        const std::string path = directory + engineLibrary;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failures += std::string("\n  ") + ::dlerror();
            continue;
        }
        if (auto* entry =
                reinterpret_cast<BrowserEngine* (*)()>(::dlsym(library, "TalvimerBrowserEngine"))) {
            return entry();
        }
        failures += "\n  " + path + ": no engine entry";
    }
    FatalStop("the browser engine could not be loaded:" + failures);
}

}  // namespace

BrowserEngine& LoadedBrowserEngine() {
    if (!engineInUse) engineInUse = load();
    return *engineInUse;
}

void UseLinkedBrowserEngine(BrowserEngine* engine) {
    engineInUse = engine;
}
