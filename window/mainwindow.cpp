// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/mainwindow.h"

#include "browser/browserengine.h"
#include "window/controls.h"
#include "window/webview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

enum class Kind { StatusBar, WebView, EditBox, PushButton };

struct Control {
    const char* name;
    Kind kind;
    QRect rect;                    // in the client area; outer size
    const char* text = "";         // a button's caption, the edit box's first text
    const char* spokenName = "";   // what a screen reader calls it; "": a button its caption
    const char* description = "";  // what it does, for screen readers
    bool enabled = true;
    bool takesFocus = true;
    int textSizeLevel = 2;  // web views: 0 smallest to 4 largest
    bool startPage = false;
};

// Stacking order, top first.
// clang-format off
constexpr std::array<Control, 9> controls = {{
    {statusBarName, Kind::StatusBar, {0, 514, 941, 20}, "", "状态栏",
     "状态栏：制作者与今天的日期", true, false},
    {statisticsViewName, Kind::WebView, {776, 528, 168, 472}, "", "统计信息",
     "统计页：当前查询的统计结果，不接受输入", false, false, 2},
    {keywordBoxName, Kind::EditBox, {8, 8, 182, 24}, "洪荒之力", "查询关键词",
     "查询关键词：输入要查询的商标文字"},
    {identicalButtonName, Kind::PushButton, {198, 8, 88, 24}, identicalButtonName, "",
     "查询与关键词相同的商标"},
    {similarButtonName, Kind::PushButton, {286, 8, 88, 24}, similarButtonName, "",
     "查询与关键词近似的商标"},
    {registrationButtonName, Kind::PushButton, {382, 8, 88, 24}, registrationButtonName, "",
     "按注册号查询商标"},
    {applicantButtonName, Kind::PushButton, {478, 8, 104, 24}, applicantButtonName, "",
     "按申请人查询商标"},
    {agencyButtonName, Kind::PushButton, {590, 8, 104, 24}, agencyButtonName, "",
     "按代理机构查询商标"},
    {resultViewName, Kind::WebView, {0, 0, 928, 504}, "", "查询结果", "查询结果：商标列表页",
     true, true, 0, true},
}};
// clang-format on

constexpr QSize designSize(934, 588);

// Keeps the first line of a pasted or dropped text, as a single-line box does, so that what the
// box shows is what a press sends.
class FirstLineValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int& position) const override {
        // Mandatory line breaks; the box held none, so the first one was inserted just now, and
        // what was inserted ends at the cursor.
        static const QRegularExpression lineBreak(
            QStringLiteral("[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
        for (qsizetype at; (at = text.indexOf(lineBreak)) >= 0;) {
            text.remove(at, std::max<qsizetype>(position - at, 1));
            position = std::min<int>(position, int(at));
        }
        return Acceptable;
    }
};

QWidget* makeControl(const Control& control, const QByteArray& startPage, QWidget* parent) {
    switch (control.kind) {
        case Kind::StatusBar: {
            auto* bar = new QStatusBar(parent);
            bar->setSizeGripEnabled(false);
            return bar;
        }
        case Kind::WebView:
            return new WebView(parent, control.textSizeLevel,
                               control.startPage ? startPage : QByteArray());
        case Kind::EditBox: {
            auto* edit = new QLineEdit(QString::fromUtf8(control.text), parent);
            edit->setMaxLength(std::numeric_limits<int>::max());
            edit->setValidator(new FirstLineValidator(edit));
            return edit;
        }
        case Kind::PushButton:  // neither default nor auto-default: Enter presses none
            return new QPushButton(QString::fromUtf8(control.text), parent);
    }
    return nullptr;
}

// Every descendant, topmost first (Qt keeps it last), each followed by its own.
void collectDescendants(const QWidget* parent, QList<QPointer<QWidget>>& list) {
    const QObjectList children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow()) continue;
        list.append(child);
        collectDescendants(child, list);
    }
}

}  // namespace

MainWindow::MainWindow(const QByteArray& startPage) {
    setObjectName(QString::fromLatin1(mainWindowName));
    setWindowTitle(QString::fromUtf8(mainWindowCaption));
    setAccessibleName(windowTitle());
    setAccessibleDescription(QStringLiteral("商标查询：输入关键词后按下一个查询按钮"));
    setAttribute(Qt::WA_DeleteOnClose);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // The client area's size: a window manager's frame lies outside it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.topLeft() + CentredOrigin(screen.size(), designSize));
    resize(designSize);

    QList<QWidget*> made;
    for (const Control& control : controls) {
        QWidget* widget = makeControl(control, startPage, this);
        widget->setObjectName(QString::fromUtf8(control.name));
        if (*control.spokenName) widget->setAccessibleName(QString::fromUtf8(control.spokenName));
        widget->setAccessibleDescription(QString::fromUtf8(control.description));
        widget->setGeometry(control.rect);
        widget->setEnabled(control.enabled);
        // A web view hands its focus to its page; it must still count as a stop of the cycle.
        widget->setFocusPolicy(control.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
        made.append(widget);
    }
    // The first control ends on top: raise from the bottom of the table upwards.
    for (auto it = made.crbegin(); it != made.crend(); ++it) (*it)->raise();
    // Of equal focus positions the later control comes first: the cycle runs against the table.
    for (qsizetype i = made.size(); i-- > 0;) {
        if (controls[std::size_t(i)].takesFocus && made[i]->isEnabled()) m_focusCycle << made[i];
    }

    m_keywordBox = findChild<QLineEdit*>(QString::fromUtf8(keywordBoxName));
    m_resultView = findChild<WebView*>(QString::fromUtf8(resultViewName));
    m_statisticsView = findChild<WebView*>(QString::fromUtf8(statisticsViewName));
    m_statusBar = findChild<QStatusBar*>(QString::fromUtf8(statusBarName));
    for (const char* text : {creditLine, ""}) {
        auto* part = new QLabel(QString::fromUtf8(text));
        part->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // 200 pixels wide; as high as the bar's 20 leave below the spacing Qt puts above them.
        part->setFixedSize(200, 16);
        m_statusBar->addWidget(part);
        m_datePart = part;  // the last part is the date's
    }

    const auto bind = [this](const char* button, QueryKind kind) {
        connect(findChild<QPushButton*>(QString::fromUtf8(button)), &QPushButton::clicked, this,
                [this, kind] { RunQuery(kind); });
    };
    bind(identicalButtonName, QueryKind::Identical);
    bind(similarButtonName, QueryKind::Similar);
    bind(registrationButtonName, QueryKind::RegistrationNumber);
    bind(applicantButtonName, QueryKind::Applicant);
    bind(agencyButtonName, QueryKind::Agency);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    // Created, then size changed with the client size as captured, before the first show.
    CaptureLayout();
    ShowDateInStatusBar();
    sizeChanged();
    if (!m_focusCycle.isEmpty()) m_focusCycle.first()->setFocus(Qt::OtherFocusReason);
    // A window that is never painted (shown minimised, say) opens its start pages anyway.
    QTimer::singleShot(2000, this, &MainWindow::openStartPages);
}

void MainWindow::RunQuery(QueryKind kind) {
    m_state.encodedKeyword = EncodeKeyword(m_keywordBox->text());
    const QByteArray list = BuildRequestUrl(kind, QueryPage::List, m_state.encodedKeyword);
    const QByteArray statistics =
        BuildRequestUrl(kind, QueryPage::Statistics, m_state.encodedKeyword);
    // The browser engine would drop a longer URL without a word: nothing is sent, and the result
    // view says why.
    if (std::max(list.size(), statistics.size()) > BrowserEngine::maxUrlLength) {
        return m_resultView->showMessage(
            QStringLiteral("关键词太长，无法查询。请缩短关键词后再试。"));
    }
    m_resultView->navigate(list);
    m_statisticsView->navigate(statistics);
}

void MainWindow::CaptureLayout() {
    m_state.DesignClientSize = clientSize();
    collectDescendants(this, m_state.childWindowList);
    for (const QWidget* child : std::as_const(m_state.childWindowList)) {
        // Relative to the parent, where a move measures from.
        const QRect rect = child->geometry();
        m_state.childLayoutList.append({rect.x(), rect.y(), rect.width(), rect.height()});
    }
}

void MainWindow::ApplyLayout() {
    const QSize client = clientSize();
    const float widthRatio = LayoutRatio(client.width(), m_state.DesignClientSize.width());
    const float heightRatio = LayoutRatio(client.height(), m_state.DesignClientSize.height());
    for (qsizetype k = 0; k < m_state.childWindowList.size(); ++k) {
        // A widget gone since keeps its record and is passed over.
        if (QWidget* child = m_state.childWindowList[k]) {
            const ChildLayout place =
                ScaleChildLayout(m_state.childLayoutList[k], widthRatio, heightRatio);
            child->setGeometry(place.left, place.top, std::max(place.width, 0),
                               std::max(place.height, 0));
        }
    }
}

void MainWindow::ShowDateInStatusBar() {
    m_datePart->setText(DateTimeToText(QDateTime(QDate::currentDate(), QTime(0, 0))));
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_startPagesPending) {
        // The browser engine holds up the event loop as it starts: after the first frame.
        QTimer::singleShot(0, this, &MainWindow::openStartPages);
    }
    return handled;
}

void MainWindow::openStartPages() {
    if (!std::exchange(m_startPagesPending, false)) return;
    m_resultView->openStartPage();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sizeChanged();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) sizeChanged();
}

void MainWindow::sizeChanged() {
    if (clientSize() != m_reportedSize) {
        m_reportedSize = clientSize();
        ApplyLayout();
    }
    // The status bar keeps its height at the bottom at full width, also while minimised.
    const int barHeight = controls[0].rect.height();
    m_statusBar->setGeometry(0, height() - barHeight, width(), barHeight);
}

bool MainWindow::focusNextPrevChild(bool next) {
    // Qt's focus chain loses this order when a web view takes a new renderer's widget.
    const auto count = m_focusCycle.size();
    QWidget* focus = focusWidget();
    qsizetype current = -1;
    for (qsizetype i = 0; i < count; ++i) {
        QWidget* control = m_focusCycle[i];
        if (control && focus && (control == focus || control->isAncestorOf(focus))) current = i;
    }
    const qsizetype start = current >= 0 ? current : (next ? count - 1 : 0);
    for (qsizetype step = 1; step <= count; ++step) {
        QWidget* control = m_focusCycle[(start + (next ? step : count - step)) % count];
        if (!control || !control->isEnabled() || !control->isVisible()) continue;
        control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}
