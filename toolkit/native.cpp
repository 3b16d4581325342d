// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/native.h"

#include "toolkit/inprocess.h"

#include <QWidget>

namespace {

// Children from the top of the stacking order down (Qt keeps the topmost last), each followed
// by its own descendants.
bool walk(QWidget* parent, EnumChildProc proc, std::intptr_t value) {
    const QObjectList children = parent->children();
    // Reverse order puts the topmost child first; the walk is depth-first, a child before its
    // descendants.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        // Non-widget children and children that are windows of their own are skipped, along with
        // all their descendants.
        if (!child || child->isWindow()) continue;
        // A 0 from proc ends the whole walk, not just this level. Each visited child gets a handle
        // registered here.
        if (proc(HandleOf(child), value) == 0) return false;
        if (!walk(child, proc, value)) return false;
    }
    return true;
}

}  // namespace

// Returns true even when proc stopped the walk early; false only for an unknown handle or no proc.
bool EnumChildWindows(WindowHandle parent, EnumChildProc proc, std::intptr_t value) {
    QWidget* widget = WidgetOf(parent);
    if (!widget || !proc) return false;
    walk(widget, proc, value);
    return true;
}

bool GetWindowRect(WindowHandle window, WindowRect* rect) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !rect) return false;
    // A top-level window includes the window manager's frame; a child gives its screen position
    // and size. The rectangle's right and bottom are exclusive: left 10 and width 100 give right
    // 110.
    const QRect outer = widget->isWindow()
                            ? widget->frameGeometry()
                            : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *rect = {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    return true;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
    QWidget* widget = WidgetOf(window);
    if (!widget) return false;
    // Negative sizes become 0; for a child, x and y are in its parent's coordinates.
    widget->setGeometry(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
    if (repaint) widget->update();
    return true;
}

WindowHandle GetParent(WindowHandle window) {
    QWidget* widget = WidgetOf(window);
    // A window gives 0 even when it has a parent widget.
    if (!widget || widget->isWindow()) return 0;
    return HandleOf(widget->parentWidget());
}

bool ScreenToClient(WindowHandle window, WindowPoint* point) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !point) return false;
    const QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = {local.x(), local.y()};
    return true;
}
