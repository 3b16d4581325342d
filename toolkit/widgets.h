// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The toolkit's own widget classes. Internal to the toolkit and its tests.
#pragma once

#include "toolkit/window.h"

#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// A status bar with fixed-width parts that it paints itself. It keeps its own height and
// docks to the bottom edge of its parent at full width whenever either is moved or sized.
class StatusBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBar)

public:
    explicit StatusBar(QWidget* parent, std::span<const StatusPartDescription> parts, int height);

    void setPartText(int index, const QString& text);
    QString partText(int index) const;
    int partCount() const { return static_cast<int>(m_parts.size()); }
    QRect partRect(int index) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Part {
        int width = 0;
        QString text;
    };
    void dock();

    std::vector<Part> m_parts;
    int m_height = 0;
    bool m_docking = false;
};

// A web-browser view: a child window that embeds a browser filling its client area. The
// browser is made when the view is first sent somewhere, so a view that has shown nothing yet
// costs no browser page or renderer. A view with a start page opens it once the window is on
// screen (openStartPage); keys it gets before its first page is there are held for that page.
class WebView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebView)

public:
    explicit WebView(QWidget* parent, int textSizeLevel);

    // Sends the main frame to url with every byte kept as given.
    void navigate(const std::string& url);

    void setStartPage(std::string url) { m_startPage = std::move(url); }
    // Sends the view to its start page, unless it was sent somewhere before.
    void openStartPage();

    // The embedded browser, made on first use with the view's text size.
    QWidget* browser();
    bool hasBrowser() const { return m_browser != nullptr; }

    const std::string& lastSentUrl() const { return m_lastSentUrl; }
    int sendCount() const { return m_sendCount; }

    // Zoom factors for text-size levels 0 to 4; level 2 is 100 %.
    static double zoomForLevel(int level);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void handOverHeldKeys();

private:
    // Keeps a key for the first page while there is none yet; false once there is.
    bool holdKey(const QKeyEvent* event);

    int m_textSizeLevel = 2;
    QWidget* m_browser = nullptr;
    std::string m_startPage;
    std::string m_lastSentUrl;
    int m_sendCount = 0;
    bool m_pageShown = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_heldKeys;
};

// The top-level window. It raises the description's window events.
class ToolkitWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolkitWindow)

public:
    explicit ToolkitWindow(const WindowDescription& description);

    void raiseEvent(WindowEvent event);
    // From here on size changes are raised whenever the client size really changes.
    void startReportingSizeChanges();
    // Once the window's first frame is painted, the web views open their start pages.
    // A window that is never painted (shown minimised, say) opens them a little later anyway.
    void openStartPagesAfterFirstFrame();
    // The controls that Tab visits, in order; Shift+Tab visits them backwards.
    void setFocusCycle(std::vector<QWidget*> controls);
    QSize clientSize() const { return isMinimized() ? QSize(0, 0) : size(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void reportSizeIfChanged();
    void openStartPages();

    std::vector<QPointer<QWidget>> m_focusCycle;
    std::vector<EventBinding> m_bindings;
    bool m_reporting = false;
    bool m_startPagesPending = false;
    QSize m_reportedSize;
    QPoint m_reportedPosition;
};

// Lets screen readers read what the toolkit's own widgets paint, and find the window as a frame.
void RegisterAccessibleWidgets();

// Keeps the windows that web views draw into off screen readers' list of top-level windows.
void KeepOffscreenWindowsFromScreenReaders();

// Tells screen readers that a part of the status bar shows another text.
void ReportStatusPartChanged(StatusBar* bar, int index);
