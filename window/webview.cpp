// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/webview.h"

#include "browser/browserengine.h"
#include "window/guards.h"

#include <QChildEvent>
#include <QCoreApplication>

#include <algorithm>
#include <array>

WebView::WebView(QWidget* parent, int textSizeLevel, QByteArray startPage)
    : QWidget(parent), m_startPage(std::move(startPage)) {
    static constexpr std::array factors = {0.75, 0.9, 1.0, 1.2, 1.5};
    m_zoomFactor = factors[static_cast<std::size_t>(std::clamp(textSizeLevel, 0, 4))];
}

QWidget* WebView::browser() {
    if (m_browser) return m_browser;
    m_browser = LoadedBrowserEngine().createBrowser(this, m_zoomFactor);
    m_browser->setAccessibleName(accessibleName());
    m_browser->installEventFilter(this);
    connect(m_browser, SIGNAL(loadFinished(bool)), this, SLOT(handOverHeldKeys()));
    m_browser->setGeometry(rect());
    m_browser->setFocusPolicy(focusPolicy());
    setFocusProxy(m_browser);  // moves the focus on into the browser if the view had it
    m_browser->show();
    return m_browser;
}

void WebView::navigate(const QByteArray& url) {
    m_sent = true;
    LoadedBrowserEngine().navigate(browser(), url);
}

void WebView::openStartPage() {
    if (!m_sent && !m_startPage.isEmpty()) navigate(m_startPage);
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_browser) m_browser->setGeometry(rect());
}

void WebView::keyPressEvent(QKeyEvent* event) {
    if (!holdKey(event)) QWidget::keyPressEvent(event);
}

void WebView::keyReleaseEvent(QKeyEvent* event) {
    if (!holdKey(event)) QWidget::keyReleaseEvent(event);
}

bool WebView::holdKey(const QKeyEvent* event) {
    if (m_pageShown || m_startPage.isEmpty()) return false;
    m_heldKeys.emplace_back(static_cast<QKeyEvent*>(event->clone()));
    return true;
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_browser && event->type() == QEvent::ChildPolished) {
        // The widget that shows the page (a new one for each renderer) takes the focus and the
        // keys; without the view's name a screen reader would announce nothing there.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->setAccessibleName(accessibleName());
            if (!child->isWindow()) child->installEventFilter(this);  // not the view's own menu
            KeepOffscreenWindowsFromScreenReaders();
        }
    } else if (watched != m_browser &&
               (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return holdKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void WebView::handOverHeldKeys() {
    if (std::exchange(m_pageShown, true)) return;
    const auto held = std::move(m_heldKeys);
    m_heldKeys.clear();
    if (QWidget* target = m_browser->focusProxy()) {
        for (const auto& key : held) QCoreApplication::sendEvent(target, key.get());
    }
}
