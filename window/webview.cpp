// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/webview.h"

#include "browser/browserengine.h"
#include "window/guards.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <utility>

using namespace std::chrono_literals;

WebView::WebView(QWidget* parent, int textSizeLevel, QByteArray startPage)
    : QWidget(parent), m_startPage(std::move(startPage)) {
    static constexpr std::array factors = {0.75, 0.9, 1.0, 1.2, 1.5};
    m_zoomFactor = factors[static_cast<std::size_t>(std::clamp(textSizeLevel, 0, 4))];
    installEventFilter(this);
}

QWidget* WebView::browser() {
    if (m_browser) return m_browser;
    m_browser = LoadedBrowserEngine().createBrowser(this, m_zoomFactor);
    m_browser->setAccessibleName(accessibleName());
    m_browser->installEventFilter(this);
    connect(m_browser, SIGNAL(loadFinished(bool)), this, SLOT(pageLoaded()));
    m_browser->setGeometry(rect());
    m_browser->setFocusPolicy(focusPolicy());
    setFocusProxy(m_browser);  // moves the focus on into the browser if the view had it
    m_browser->show();
    // The page's item takes the focus inside the browser and tells the input method it takes no
    // text; while its page is on the way, the input method is to ask again.
    if (holding()) {
        connect(qApp, &QGuiApplication::focusObjectChanged, this, [this] {
            if (m_browser->isAncestorOf(QApplication::focusWidget())) {
                QGuiApplication::inputMethod()->update(Qt::ImEnabled);
            }
        });
    }
    return m_browser;
}

void WebView::navigate(const QByteArray& url) {
    m_sent = true;
    LoadedBrowserEngine().navigate(browser(), url);
}

void WebView::showMessage(const QString& text) {
    m_sent = true;
    LoadedBrowserEngine().showMessage(browser(), text);
}

void WebView::openStartPage() {
    if (!m_sent && !m_startPage.isEmpty()) navigate(m_startPage);
}

WebView* WebView::of(QObject* object) {
    while (object && !qobject_cast<WebView*>(object)) object = object->parent();
    return static_cast<WebView*>(object);
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_browser) m_browser->setGeometry(rect());
}

bool WebView::holdInput(QObject* watched, QEvent* event) {
    if (!holding()) return false;
    switch (event->type()) {
        case QEvent::InputMethodQuery: {
            // The input method composes as it will for the page's field, not raw keys.
            watched->event(event);
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            if (query->queries() & Qt::ImEnabled) {
                // A field of the page has the focus: what was held goes to it.
                if (query->value(Qt::ImEnabled).toBool()) {
                    QMetaObject::invokeMethod(this, &WebView::handOverHeldInput,
                                              Qt::QueuedConnection);
                }
                query->setValue(Qt::ImEnabled, true);
            }
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            m_heldInput.emplace_back(event->clone());
            return true;
        default:
            return false;
    }
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    // The program has no use for files: a drag that carries one is refused, so no page gets it
    // or opens it.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop) {
        const QList<QUrl> urls = static_cast<QDropEvent*>(event)->mimeData()->urls();
        if (std::any_of(urls.begin(), urls.end(), std::mem_fn(&QUrl::isLocalFile))) {
            event->ignore();
            return true;
        }
    }
    if (watched == m_browser && event->type() == QEvent::ChildPolished) {
        // Each renderer's page widget takes the focus and keys; a screen reader needs its name.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->setAccessibleName(accessibleName());
            if (!child->isWindow()) child->installEventFilter(this);  // not the view's own menu
            KeepOffscreenWindowsFromScreenReaders();
        }
    } else if (watched != m_browser) {
        return holdInput(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}

void WebView::pageLoaded() {
    // A field the page focuses as it loads takes the focus with the page's next frame, after
    // this; a page that focuses none gets what was held soon all the same.
    if (holding()) QTimer::singleShot(300ms, this, &WebView::handOverHeldInput);
}

void WebView::handOverHeldInput() {
    if (std::exchange(m_pageShown, true)) return;
    disconnect(qApp, &QGuiApplication::focusObjectChanged, this, nullptr);
    const auto held = std::exchange(m_heldInput, {});
    if (QWidget* target = m_browser->focusProxy()) {
        for (const auto& input : held) QCoreApplication::sendEvent(target, input.get());
    }
    // From now on the page says whether it takes text.
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}
