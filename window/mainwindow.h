// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The keyword box, five query buttons, two web views and the status bar, made from one table;
// every control keeps its place in proportion to the window.
#pragma once

#include "layout/layout.h"
#include "query/query.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStatusBar;
class WebView;

class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // Centred, hidden, deleted when closed; the result view opens startPage after the first frame.
    explicit MainWindow(const QByteArray& startPage);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A query button: the keyword into encodedKeyword, both views sent to kind's pages.
    void RunQuery(QueryKind kind);
    // At creation: the client size and every descendant with its rectangle.
    void CaptureLayout();
    // On a size change: every record scaled to the client size.
    void ApplyLayout();
    // At creation: today's local date into part 1 of the status bar.
    void ShowDateInStatusBar();

    QSize clientSize() const { return isMinimized() ? QSize(0, 0) : size(); }
    // ApplyLayout when the client size has really changed, then the status bar docked again.
    void sizeChanged();
    void openStartPages();

    // The program-wide values; destruction releases encodedKeyword first, childLayoutList last.
    struct ProgramState {
        QList<ChildLayout> childLayoutList;        // record k describes entry k below
        QList<QPointer<QWidget>> childWindowList;  // every descendant at creation
        QSize DesignClientSize;                    // the client size at creation
        QByteArray encodedKeyword;                 // the last query's keyword, escaped
    } m_state;

    QLineEdit* m_keywordBox = nullptr;
    WebView* m_resultView = nullptr;
    WebView* m_statisticsView = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_datePart = nullptr;           // part 1 of the status bar
    QList<QPointer<QWidget>> m_focusCycle;  // the controls that Tab visits, in order
    QSize m_reportedSize;                   // invalid until the first size change
    bool m_startPagesPending = true;
};
