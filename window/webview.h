// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QEvent>
#include <QWidget>

#include <memory>
#include <vector>

// A child widget with a browser filling it, made when first sent somewhere so that an unused
// view costs no renderer. Keys and input-method text that come before its start page are held
// for that page.
class WebView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebView)

public:
    // Text-size levels 0 (smallest) to 4 (largest); level 2 is 100 %.
    explicit WebView(QWidget* parent, int textSizeLevel, QByteArray startPage = {});

    // Sends the main frame to url with every byte kept as given; returns at once.
    void navigate(const QByteArray& url);
    // Shows a page of the program's own that says text, sending nothing.
    void showMessage(const QString& text);
    // Sends the view to its start page, unless it was sent somewhere before.
    void openStartPage();
    // The view that object lies in, if any.
    static WebView* of(QObject* object);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void pageLoaded();

private:
    QWidget* browser();
    // Until the start page is there, its input is held and the input method composes for it.
    bool holding() const { return !m_pageShown && !m_startPage.isEmpty(); }
    bool holdInput(QObject* watched, QEvent* event);
    void handOverHeldInput();

    double m_zoomFactor = 1.0;
    QByteArray m_startPage;
    QWidget* m_browser = nullptr;
    bool m_sent = false;
    bool m_pageShown = false;
    std::vector<std::unique_ptr<QEvent>> m_heldInput;
};
