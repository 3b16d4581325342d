// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What code in the toolkit's own process may reach behind a window handle: the widget itself
// and what the toolkit's own widgets hold. The toolkit and in-process tests use it; the
// program's own code sticks to handles.
#pragma once

#include "toolkit/native.h"

#include <QRect>
#include <QString>

#include <string>

class BrowserEngine;
class QWidget;

// The browser engine library's entry, for a program that links the library.
extern "C" BrowserEngine* TalvimerBrowserEngine();
// Makes web views use an engine the program links instead of loading the library; the
// in-process suites do, so they need not lie beside it.
void UseLinkedBrowserEngine(BrowserEngine* engine);

// The widget's handle, made on first use; the same widget always gets the same handle.
WindowHandle HandleOf(QWidget* widget);

// The widget behind a handle, or nullptr when the handle is 0, unknown, or its widget is gone.
QWidget* WidgetOf(WindowHandle handle);

// A status bar's parts: how many there are, the text of one and where it is painted, counted
// from 0. 0, an empty text and an empty rectangle for anything that is not such a part.
int StatusPartCount(const QWidget* statusBar);
QString StatusPartText(const QWidget* statusBar, int index);
QRect StatusPartRect(const QWidget* statusBar, int index);

// The URL a web view was last sent to, byte for byte, and how often it has been sent anywhere;
// empty and 0 for a widget that is no web view.
std::string LastSentUrl(const QWidget* view);
int SendCount(const QWidget* view);

// Whether a web view has made its browser yet, and the browser itself, made on first use;
// nullptr for a widget that is no web view. The browser is a QWebEngineView.
bool HasBrowser(const QWidget* view);
QWidget* BrowserWidgetOf(QWidget* view);
