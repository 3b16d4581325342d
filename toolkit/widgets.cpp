// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "widgets.h"

#include "browserengine.h"

#include <qdrawutil.h>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>

// Part texts arrive as UTF-8. The filter on the parent lets the bar re-dock whenever the parent is
// resized.
StatusBar::StatusBar(QWidget* parent, std::span<const StatusPartDescription> parts, int height)
    : QWidget(parent), m_height(height) {
    for (const auto& part : parts) m_parts.push_back({part.width, QString::fromUtf8(part.text)});
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
}

// An out-of-range index is ignored; otherwise only that part is repainted, then screen readers are
// told.
void StatusBar::setPartText(int index, const QString& text) {
    if (index < 0 || index >= partCount()) return;
    m_parts[index].text = text;
    update(partRect(index));
    ReportStatusPartChanged(this, index);
}

QString StatusBar::partText(int index) const {
    if (index < 0 || index >= partCount()) return {};
    return m_parts[index].text;
}

// A part's left edge is the sum of the earlier widths: widths 100, 200, 50 put part 2 at left 300,
// width 50. The index is not checked; callers must keep it in range.
QRect StatusBar::partRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i) left += m_parts[i].width;
    return {left, 0, m_parts[index].width, height()};
}

bool StatusBar::event(QEvent* event) {
    // The base class handles the event first; the bar then snaps back to the bottom if anything
    // moved or sized it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) dock();
    return handled;
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) dock();
    return QWidget::eventFilter(watched, event);
}

void StatusBar::dock() {
    QWidget* parent = parentWidget();
    // m_docking stops the re-entry that setGeometry would cause through its own Move and Resize
    // events. With a 400×300 parent and height 20, the bar goes to (0, 280, 400, 20).
    if (!parent || m_docking) return;
    const QRect docked(0, parent->height() - m_height, parent->width(), m_height);
    if (geometry() == docked) return;
    m_docking = true;
    setGeometry(docked);
    m_docking = false;
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < partCount(); ++i) {
        // Each part keeps the classic sunken border whatever the style draws for status bars.
        const QRect part = partRect(i).adjusted(0, 2, -2, 0);
        qDrawShadePanel(&painter, part, palette(), true, 1);
        const QRect inside = part.adjusted(3, 1, -3, -1);
        // Text too wide for the part is cut with an ellipsis at the right.
        const QString shown =
            painter.fontMetrics().elidedText(m_parts[i].text, Qt::ElideRight, inside.width());
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

WebView::WebView(QWidget* parent, int textSizeLevel)
    : QWidget(parent), m_textSizeLevel(textSizeLevel) {}

QWidget* WebView::browser() {
    if (m_browser) return m_browser;
    // The zoom comes from the view's text-size level, read only now, at creation.
    m_browser = LoadedBrowserEngine().createBrowser(this, zoomForLevel(m_textSizeLevel));
    m_browser->setAccessibleName(accessibleName());
    m_browser->installEventFilter(this);
    // A string-based connection: the signal is looked up on the browser at run time. The page's
    // first finished load hands the held keys over.
    connect(m_browser, SIGNAL(loadFinished(bool)), this, SLOT(handOverHeldKeys()));
    m_browser->setGeometry(rect());
    m_browser->setFocusPolicy(focusPolicy());
    // Moves the focus on into the browser if the view had it.
    setFocusProxy(m_browser);
    m_browser->show();
    return m_browser;
}

void WebView::openStartPage() {
    if (m_sendCount == 0 && !m_startPage.empty()) navigate(m_startPage);
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the browser filling the view.
    if (m_browser) m_browser->setGeometry(rect());
}

void WebView::keyPressEvent(QKeyEvent* event) {
    // A held key is swallowed, not passed to the base class.
    if (!holdKey(event)) QWidget::keyPressEvent(event);
}

void WebView::keyReleaseEvent(QKeyEvent* event) {
    if (!holdKey(event)) QWidget::keyReleaseEvent(event);
}

bool WebView::holdKey(const QKeyEvent* event) {
    // Only a view that opens a page by itself has one on its way.
    if (m_pageShown || m_startPage.empty()) return false;
    // Cloned because Qt owns and frees the original after dispatch.
    m_heldKeys.emplace_back(static_cast<QKeyEvent*>(event->clone()));
    return true;
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    // A ChildPolished event on the browser announces a new inner widget, one for each renderer.
    if (watched == m_browser && event->type() == QEvent::ChildPolished) {
        // The widget that shows the page (a new one for each renderer) takes the focus and the
        // keys; without the view's name a screen reader would announce nothing there.
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(child);
            widget->setAccessibleName(accessibleName());
            // Not a menu of the view's own, which takes its keys itself.
            if (!widget->isWindow()) widget->installEventFilter(this);
            KeepOffscreenWindowsFromScreenReaders();
        }
    } else if (watched != m_browser &&
               (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Returning true filters the key out while it is held for the first page.
        return holdKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void WebView::handOverHeldKeys() {
    if (m_pageShown) return;
    // Set before the hand-over so holdKey stops holding. The keys are moved out; with no focus
    // proxy they are dropped.
    m_pageShown = true;
    QWidget* target = m_browser ? m_browser->focusProxy() : nullptr;
    auto held = std::move(m_heldKeys);
    m_heldKeys.clear();
    if (!target) return;
    // Sent synchronously, in the order they arrived.
    for (const auto& key : held) QCoreApplication::sendEvent(target, key.get());
}

double WebView::zoomForLevel(int level) {
    static constexpr std::array<double, 5> factors = {0.75, 0.9, 1.0, 1.2, 1.5};
    // Levels out of range are clamped: 7 gives 1.5, -1 gives 0.75.
    return factors[static_cast<std::size_t>(std::clamp(level, 0, 4))];
}

void WebView::navigate(const std::string& url) {
    // browser() creates the browser on first use; the URL and count are recorded before the engine
    // is asked to go.
    QWidget* view = browser();
    m_lastSentUrl = url;
    ++m_sendCount;
    LoadedBrowserEngine().navigate(view, url);
}

ToolkitWindow::ToolkitWindow(const WindowDescription& description)
    : m_bindings(description.bindings.begin(), description.bindings.end()) {}

void ToolkitWindow::raiseEvent(WindowEvent event) {
    const QByteArray name = objectName().toUtf8();
    for (const auto& binding : m_bindings) {
        // Only bindings naming the window's own object name fire; several matching ones run in
        // order.
        if (binding.event == event && binding.handler && name == binding.source) binding.handler();
    }
}

bool ToolkitWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_startPagesPending) {
        // The browser engine takes a while to start and holds up the event loop meanwhile, so
        // it starts once the first frame is on screen, not before.
        QTimer::singleShot(0, this, &ToolkitWindow::openStartPages);
    }
    return handled;
}

void ToolkitWindow::openStartPagesAfterFirstFrame() {
    m_startPagesPending = true;
    // Fallback for a window that is never painted.
    QTimer::singleShot(2000, this, &ToolkitWindow::openStartPages);
}

void ToolkitWindow::openStartPages() {
    // The flag makes each arming open the pages at most once.
    if (!m_startPagesPending) return;
    m_startPagesPending = false;
    // Only web views that are direct children of the window.
    for (auto* view : findChildren<WebView*>(Qt::FindDirectChildrenOnly)) view->openStartPage();
}

void ToolkitWindow::startReportingSizeChanges() {
    m_reporting = true;
    // The baseline, so the first event raised is a real change.
    m_reportedSize = clientSize();
    m_reportedPosition = pos();
}

void ToolkitWindow::setFocusCycle(std::vector<QWidget*> controls) {
    m_focusCycle.assign(controls.begin(), controls.end());
}

bool ToolkitWindow::focusNextPrevChild(bool next) {
    // Qt's own focus chain loses this order when a web view swaps its inner widget, which it
    // does for each new renderer, so the cycle is walked here.
    const auto count = static_cast<int>(m_focusCycle.size());
    if (count == 0) return QWidget::focusNextPrevChild(next);
    QWidget* focus = focusWidget();
    int current = -1;
    for (int i = 0; i < count; ++i) {
        QWidget* control = m_focusCycle[static_cast<std::size_t>(i)];
        // Finds the last cycle entry that is, or contains, the focused widget.
        if (control && focus && (control == focus || control->isAncestorOf(focus))) current = i;
    }
    // Without a current entry, forward starts from the last index so the first step wraps to 0;
    // backward starts at 0 so it reaches count-1.
    const int start = current >= 0 ? current : (next ? count - 1 : 0);
    for (int step = 1; step <= count; ++step) {
        // With count 3 and current 1, forward tries 2, 0, 1; backward tries 0, 2, 1.
        const int index = (start + (next ? step : count - step)) % count;
        QWidget* control = m_focusCycle[static_cast<std::size_t>(index)];
        // Deleted, disabled or hidden controls are skipped; when all are skipped the move fails.
        if (!control || !control->isEnabled() || !control->isVisible()) continue;
        control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void ToolkitWindow::reportSizeIfChanged() {
    // A minimised window reports 0×0, so minimising raises a size change and restoring raises
    // another.
    if (!m_reporting || clientSize() == m_reportedSize) return;
    m_reportedSize = clientSize();
    raiseEvent(WindowEvent::SizeChanged);
}

void ToolkitWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportSizeIfChanged();
}

void ToolkitWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!m_reporting || pos() == m_reportedPosition) return;
    m_reportedPosition = pos();
    raiseEvent(WindowEvent::PositionChanged);
}

void ToolkitWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A minimise or restore need not bring a resize, so the size is checked here too.
    if (event->type() == QEvent::WindowStateChange) reportSizeIfChanged();
}
