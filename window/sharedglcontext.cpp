// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Qt WebEngine crashes without a shared OpenGL context, even in software. Qt::AA_ShareOpenGL-
// Contexts would make it with the application, ~50 ms before the first frame, so it is made
// as the engine loads, through the setter the attribute uses: exported, not documented. A Qt
// without it fails to link; the attribute, set before the application, is the way back.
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
