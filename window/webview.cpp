// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/webview.h"

#include "browser/browserengine.h"
#include "window/guards.h"

#include <QChildEvent>
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <utility>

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

WebView* WebView::of(QObject* object) {
    while (object && !qobject_cast<WebView*>(object)) object = object->parent();
    return static_cast<WebView*>(object);
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_browser) m_browser->setGeometry(rect());
}

bool WebView::holdKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (m_pageShown || m_startPage.isEmpty()) return false;
    m_heldKeys.emplace_back(static_cast<QKeyEvent*>(event->clone()));
    return true;
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_browser && event->type() == QEvent::ChildPolished) {
        // Each renderer's page widget takes the focus and keys; a screen reader needs its name.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->setAccessibleName(accessibleName());
            if (!child->isWindow()) child->installEventFilter(this);  // not the view's own menu
            KeepOffscreenWindowsFromScreenReaders();
        }
    } else if (watched != m_browser) {
        return holdKey(event);
    }
    return QWidget::eventFilter(watched, event);
}

void WebView::handOverHeldKeys() {
    if (std::exchange(m_pageShown, true)) return;
    const auto held = std::exchange(m_heldKeys, {});
    if (QWidget* target = m_browser->focusProxy()) {
        for (const auto& key : held) QCoreApplication::sendEvent(target, key.get());
    }
}
