// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/window.h"

#include "qtext.h"
#include "toolkit/inprocess.h"
#include "widgets.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <limits>
#include <vector>

namespace {

// Builds one child of the window from a table entry: the kind picks the widget class, then every
// kind gets the same name, accessibility text, geometry, enabled state and focus policy.
QWidget* createControl(QWidget* window, const ControlDescription& control) {
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::StatusBar:
            widget = new StatusBar(window, control.parts, control.height);
            break;
        case ControlKind::WebView:
            widget = new WebView(window, control.textSizeLevel);
            break;
        case ControlKind::EditBox: {
            auto* edit = new QLineEdit(QString::fromUtf8(control.text), window);
            // QLineEdit caps input at 32767 characters by default; raising the cap to the largest
            // int lifts that limit.
            edit->setMaxLength(std::numeric_limits<int>::max());
            widget = edit;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(QString::fromUtf8(control.text), window);
            // Enter must never press a button.
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
    }
    widget->setObjectName(QString::fromUtf8(control.name));
    // spokenName must point to a string; an empty one leaves the accessible name unset, so Qt
    // falls back to the widget's own text, such as a button's caption.
    if (*control.spokenName) widget->setAccessibleName(QString::fromUtf8(control.spokenName));
    widget->setAccessibleDescription(QString::fromUtf8(control.description));
    widget->setGeometry(control.left, control.top, control.width, control.height);
    widget->setEnabled(control.enabled);
    // A web view hands its focus to its page; it must still count as a stop of the cycle.
    widget->setFocusPolicy(control.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    return widget;
}

// Connects the button once for each Clicked binding with a handler whose source is the button's
// object name; two such bindings give two connections, and the button as context drops them when
// it is destroyed.
void bindClicks(QPushButton* button, std::span<const EventBinding> bindings) {
    const QByteArray name = button->objectName().toUtf8();
    for (const auto& binding : bindings) {
        if (binding.event != WindowEvent::Clicked || !binding.handler || name != binding.source) {
            continue;
        }
        QObject::connect(button, &QPushButton::clicked, button,
                         [handler = binding.handler] { handler(); });
    }
}

// A disabled control is left out of the focus cycle even if its entry asks for focus.
bool takesFocus(const ControlDescription& control) {
    return control.takesFocus && control.enabled;
}

}  // namespace

// Halves the spare room on each axis, e.g. a 934 by 588 window on a 1920 by 1080 screen starts at
// (493, 246); a window larger than the screen gets a negative origin.
WindowPoint CentredOrigin(int screenWidth, int screenHeight, int width, int height) {
    return {(screenWidth - width) / 2, (screenHeight - height) / 2};
}

// Returns the new window's handle, or 0 when a handler of Created, PositionChanged or SizeChanged
// destroyed it; the QPointer turns null on destruction, which the checks after each raiseEvent
// read.
WindowHandle CreateWindowFromDescription(const WindowDescription& description) {
    QPointer<ToolkitWindow> window = new ToolkitWindow(description);
    window->setObjectName(QString::fromUtf8(description.name));
    window->setWindowTitle(QString::fromUtf8(description.caption));
    window->setAccessibleName(QString::fromUtf8(description.caption));
    window->setAccessibleDescription(QString::fromUtf8(description.description));
    if (description.icon) {
        // The application's own icon, so the task bar and window list show it too.
        const QIcon icon(QString::fromUtf8(description.icon));
        QApplication::setWindowIcon(icon);
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setBackgroundRole(QPalette::Button);
    window->setAutoFillBackground(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const WindowPoint origin =
        CentredOrigin(screen.width(), screen.height(), description.width, description.height);
    window->move(screen.left() + origin.x, screen.top() + origin.y);
    window->resize(description.width, description.height);
    const WindowHandle handle = HandleOf(window);

    // controls stays parallel to description.controls, so index i below finds each widget's entry.
    std::vector<QWidget*> controls;
    for (const auto& control : description.controls) {
        controls.push_back(createControl(window, control));
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& control = description.controls[i];
        if (auto* button = qobject_cast<QPushButton*>(controls[i])) {
            bindClicks(button, description.bindings);
        }
        if (auto* view = qobject_cast<WebView*>(controls[i]); view && control.startPage) {
            view->setStartPage(control.startPage);
        }
    }
    // The first control ends on top: raise from the bottom of the table upwards.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) (*it)->raise();

    // Focus runs against the table order: of equal positions the later control comes first.
    std::vector<QWidget*> focusCycle;
    // Counts i down from size to 0; with three focusable controls the cycle is 2, 1, 0, so the
    // last table entry takes the first focus.
    for (std::size_t i = controls.size(); i-- > 0;) {
        if (takesFocus(description.controls[i])) focusCycle.push_back(controls[i]);
    }
    // Taken before the move, after which focusCycle must not be read.
    QWidget* firstFocus = focusCycle.empty() ? nullptr : focusCycle.front();
    window->setFocusCycle(std::move(focusCycle));
    for (QWidget* control : controls) control->show();

    if (description.escapeCloses) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    }

    window->raiseEvent(WindowEvent::Created);
    if (!window) return 0;
    window->raiseEvent(WindowEvent::PositionChanged);
    if (!window) return 0;
    window->raiseEvent(WindowEvent::SizeChanged);
    if (!window) return 0;
    // Runs only after the three start-up events have been raised.
    window->startReportingSizeChanges();
    if (firstFocus) firstFocus->setFocus(Qt::OtherFocusReason);
    window->openStartPagesAfterFirstFrame();
    window->show();
    window->activateWindow();
    return handle;
}

// Looks only at top-level ToolkitWindows, in QApplication's order: a window whose own name matches
// wins over its descendants, the first match found is returned, and 0 means none.
WindowHandle FindWindowNamed(std::string_view name) {
    // Uses the view's size, as a string_view need not end in a null character.
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!qobject_cast<ToolkitWindow*>(top)) continue;
        if (top->objectName() == wanted) return HandleOf(top);
        if (auto* child = top->findChild<QWidget*>(wanted)) return HandleOf(child);
    }
    return 0;
}

namespace {

// A minimised top-level window has no client area to speak of.
QSize clientSizeOf(WindowHandle window) {
    // An unknown handle gives 0 by 0; a ToolkitWindow reports its clientSize, any other widget its
    // full size.
    QWidget* widget = WidgetOf(window);
    if (auto* top = qobject_cast<ToolkitWindow*>(widget)) return top->clientSize();
    return widget ? widget->size() : QSize(0, 0);
}

}  // namespace

int ClientWidth(WindowHandle window) {
    return clientSizeOf(window).width();
}

int ClientHeight(WindowHandle window) {
    return clientSizeOf(window).height();
}

// Checks the edit box before the button; any other child widget or an unknown handle gives empty
// text.
Text GetWindowText(WindowHandle control) {
    QWidget* widget = WidgetOf(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToText(edit->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return ToText(button->text());
    if (widget && widget->isWindow()) return ToText(widget->windowTitle());
    return {};
}

// Does nothing unless the handle is a StatusBar.
void SetStatusPartText(WindowHandle statusBar, int index, const Text& text) {
    if (auto* bar = qobject_cast<StatusBar*>(WidgetOf(statusBar))) {
        bar->setPartText(index, FromText(text));
    }
}

// Copies the URL into a std::string; a handle that is not a WebView is ignored.
void NavigateView(WindowHandle view, std::string_view url) {
    if (auto* web = qobject_cast<WebView*>(WidgetOf(view))) web->navigate(std::string(url));
}
