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
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    auto* window = qobject_cast<MainWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

// A screen reader hears the focus come into a web view, not its moves inside the view.
QPointer<WebView> focusedView;
QAccessible::UpdateHandler platformHandler = nullptr;

void passOn(QAccessibleEvent* event) {
    // Qt hands an event to the platform only when no handler is installed.
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(platformHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(installed);
}

void tellScreenReaders(QAccessibleEvent* event) {
    // The page's own links and fields are no widgets: their focus is always told.
    if (event->type() == QAccessible::Focus && event->object() && event->object()->isWidgetType()) {
        WebView* view = WebView::of(event->object());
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
    // Coming back from another window, the focus is told again.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (focusedView && focusedView->window()->windowHandle() != window) focusedView = nullptr;
    });
    QAccessible::installFactory(accessibleFor);
    GuardAtSpiGetAll();
}

void KeepOffscreenWindowsFromScreenReaders() {
    // Qt would list a web view's never-shown Qt Quick window as a frame; it leaves popups out.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->inherits("QQuickWindow") && !window->handle() && window->type() == Qt::Window) {
            window->setFlags(window->flags() | Qt::Popup);
        }
    }
}
