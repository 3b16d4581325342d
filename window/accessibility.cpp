// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/guards.h"

#include "window/mainwindow.h"
#include "window/webview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QWindow>

namespace {

// A plain widget would be a filler; screen readers look for a frame at the top.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className != QLatin1String("MainWindow")) return nullptr;
    auto* window = qobject_cast<MainWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

// A web view moves the focus on by itself: from the view into its browser once the browser
// exists, and into a new page widget for each renderer. A screen reader would announce the
// view at every step; it hears the focus come into a view, not these moves inside it.
QPointer<WebView> focusedView;
QAccessible::UpdateHandler platformHandler = nullptr;

WebView* webViewOf(QObject* object) {
    for (; object; object = object->parent()) {
        if (auto* view = qobject_cast<WebView*>(object)) return view;
    }
    return nullptr;
}

void passOn(QAccessibleEvent* event) {
    // Qt hands an event to the platform only when no handler is installed.
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(platformHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(installed);
}

void tellScreenReaders(QAccessibleEvent* event) {
    // Only the view's widgets count: the page's own links and fields are plain objects below
    // them, and their focus is always told.
    if (event->type() == QAccessible::Focus && event->object() && event->object()->isWidgetType()) {
        WebView* view = webViewOf(event->object());
        const bool withinView = view && view == focusedView;
        focusedView = view;
        if (withinView) return;
    }
    passOn(event);
}

}  // namespace

void RegisterAccessibility() {
    const QAccessible::UpdateHandler previous =
        QAccessible::installUpdateHandler(tellScreenReaders);
    if (previous != tellScreenReaders) platformHandler = previous;
    // Coming back to the window from another (a menu, another program), the focus is told
    // again, wherever it is.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (focusedView && focusedView->window()->windowHandle() != window) focusedView = nullptr;
    });
    QAccessible::installFactory(accessibleFor);
    GuardAtSpiGetAll();
}

void KeepOffscreenWindowsFromScreenReaders() {
    // A web view draws through Qt Quick into a window that never gets a native window of its
    // own. Qt would list each as another top-level frame ("Offscreen") beside the real window;
    // it leaves popups out of that list, and for a window never shown the type changes nothing
    // else.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->inherits("QQuickWindow") && !window->handle() && window->type() == Qt::Window) {
            window->setFlags(window->flags() | Qt::Popup);
        }
    }
}
