// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/guards.h"

#include "window/mainwindow.h"
#include "window/webview.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace {

// Qt WebEngine opens dialogs of its own (a colour field, say) that cannot be turned off: they
// are kept off the screen and cancelled. A view's new renderer takes the focus back although
// the user has moved on: a focus change into a view that no user made is undone.
class BrowserEngineGuard final : public QObject {
    Q_DISABLE_COPY_MOVE(BrowserEngineGuard)

public:
    explicit BrowserEngineGuard(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            keepOffTheScreen(widget);
        } else if (event->type() == QEvent::FocusOut) {
            m_left = widget;
        } else if (event->type() == QEvent::FocusIn) {
            keepTheFocus(widget, static_cast<QFocusEvent*>(event)->reason());
        }
        return false;
    }

private:
    // Show arrives before the window is mapped, so it is never seen.
    static void keepOffTheScreen(QWidget* widget) {
        if (!widget->isWindow() || qobject_cast<MainWindow*>(widget)) return;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip) return;
        widget->setWindowModality(Qt::NonModal);
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(0, widget, [widget] {
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            } else {
                widget->close();
            }
        });
    }

    // FocusOut of the old widget comes right before FocusIn of the new one.
    void keepTheFocus(QWidget* widget, Qt::FocusReason reason) {
        const QPointer<QWidget> left = std::exchange(m_left, nullptr);
        if (reason != Qt::OtherFocusReason || !left || left->window() != widget->window()) return;
        const WebView* view = WebView::of(widget);
        if (!view || view->isAncestorOf(left)) return;
        QTimer::singleShot(0, left, [left] {
            if (left && left->isVisible() && left->isEnabled())
                left->setFocus(Qt::OtherFocusReason);
        });
    }

    QPointer<QWidget> m_left;
};

// Qt does not tell a widget that its X window was destroyed from outside (xdotool windowclose).
class DestroyedWindowWatch final : public QAbstractNativeEventFilter {
    Q_DISABLE_COPY_MOVE(DestroyedWindowWatch)

public:
    DestroyedWindowWatch() = default;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(top);
            if (window && window->internalWinId() == destroyed->window) {
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

}  // namespace

void InstallSessionGuards() {
    qApp->installEventFilter(new BrowserEngineGuard(qApp));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        static DestroyedWindowWatch watch;
        qApp->installNativeEventFilter(&watch);
    }
}
