// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Qt WebEngine reads the application's shared OpenGL context as it starts, even with Qt Quick
// rendering in software, and crashes without one. Qt::AA_ShareOpenGLContexts would make it with
// the application and hold up the first frame by some 50 ms under Xvfb, so it is made just
// before the engine loads, through the setter the attribute itself uses: Qt GUI exports it but
// documents no public one. Should a Qt version drop it, the program no longer links, and the
// attribute set before the application is made is the way back.
#include "window/guards.h"

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt's own, exported by Qt GUI.
void qt_gl_set_global_share_context(QOpenGLContext* context);

void MakeSharedOpenGLContext() {
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}
