// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/inprocess.h"

#include "widgets.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace {

// The dynamic property in which each widget keeps its handle, so a second HandleOf for the same
// widget finds it instead of adding a row.
constexpr char handleProperty[] = "talvimerHandle";

// Guarded pointers, so a handle outlives its widget harmlessly.
std::vector<QPointer<QWidget>>& table() {
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

}  // namespace

// Handles are 1-based positions in the table, which only grows, so a handle is never reused: the
// third widget ever seen gets 3. A null widget gives 0.
WindowHandle HandleOf(QWidget* widget) {
    if (!widget) return 0;
    const QVariant known = widget->property(handleProperty);
    if (known.isValid()) return known.value<WindowHandle>();
    table().emplace_back(widget);
    const auto handle = static_cast<WindowHandle>(table().size());
    widget->setProperty(handleProperty, QVariant::fromValue(handle));
    return handle;
}

// A handle past the table or 0 gives nullptr, and so does one whose widget is gone, since the
// guarded pointer has cleared itself.
QWidget* WidgetOf(WindowHandle handle) {
    if (handle == 0 || handle > table().size()) return nullptr;
    return table()[handle - 1].data();
}

// Each query below gives a neutral value (0, empty, nullptr, false) when the widget is not of the
// class it expects.
int StatusPartCount(const QWidget* statusBar) {
    const auto* bar = qobject_cast<const StatusBar*>(statusBar);
    return bar ? bar->partCount() : 0;
}

QString StatusPartText(const QWidget* statusBar, int index) {
    const auto* bar = qobject_cast<const StatusBar*>(statusBar);
    return bar ? bar->partText(index) : QString();
}

QRect StatusPartRect(const QWidget* statusBar, int index) {
    const auto* bar = qobject_cast<const StatusBar*>(statusBar);
    // partRect does no bounds check itself, so the index is checked here.
    if (!bar || index < 0 || index >= bar->partCount()) return {};
    return bar->partRect(index);
}

std::string LastSentUrl(const QWidget* view) {
    const auto* web = qobject_cast<const WebView*>(view);
    return web ? web->lastSentUrl() : std::string();
}

int SendCount(const QWidget* view) {
    const auto* web = qobject_cast<const WebView*>(view);
    return web ? web->sendCount() : 0;
}

bool HasBrowser(const QWidget* view) {
    const auto* web = qobject_cast<const WebView*>(view);
    return web && web->hasBrowser();
}

QWidget* BrowserWidgetOf(QWidget* view) {
    auto* web = qobject_cast<WebView*>(view);
    return web ? web->browser() : nullptr;
}
