// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "app/start.h"
#include "common/window_fixture.h"
#include "toolkit/runtime.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string nameOf(const QWidget* widget) {
    return widget->objectName().toStdString();
}

// The control of MainWindow that holds the focus, the web views' inner widgets counted as
// their view.
std::string focusedControl(const QWidget* window) {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w->parentWidget() == window) return nameOf(w);
    }
    return {};
}

TEST(CentredOriginTest, TruncatesTowardZeroOnAnyScreen) {
    struct Case {
        const char* what;
        int screenWidth, screenHeight;
        WindowPoint expected;
    };
    const Case cases[] = {
        {"full HD", 1920, 1080, {493, 246}},
        {"smaller than the window goes negative", 800, 600, {-67, 6}},
        {"exactly the window", 934, 588, {0, 0}},
        {"odd remainder truncates", 935, 589, {0, 0}},
        {"odd negative remainder truncates toward zero", 933, 587, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPoint origin = CentredOrigin(c.screenWidth, c.screenHeight, 934, 588);
        EXPECT_EQ(origin.x, c.expected.x);
        EXPECT_EQ(origin.y, c.expected.y);
    }
}

using MainWindowShell = MainWindowTest;

TEST_F(MainWindowShell, OpensWithCaptionSizeAndEveryControlInPlace) {
    EXPECT_EQ(window->windowTitle().toStdString(), "Ostrevan专版-Talvimer2.0");
    EXPECT_EQ(window->size(), QSize(934, 588));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());

    struct Expected {
        const char* name;
        const char* className;
        QRect rect;
        bool enabled;
    };
    // The status bar has docked itself to the bottom edge at full width.
    const Expected expected[] = {
        {"状态条1", "StatusBar", {0, 568, 934, 20}, true},
        {"统计", "WebView", {776, 528, 168, 472}, false},
        {"编辑框查询", "QLineEdit", {8, 8, 182, 24}, true},
        {"相同查询", "QPushButton", {198, 8, 88, 24}, true},
        {"近似查询", "QPushButton", {286, 8, 88, 24}, true},
        {"注册号码", "QPushButton", {382, 8, 88, 24}, true},
        {"申请人查询", "QPushButton", {478, 8, 104, 24}, true},
        {"代理机构查询", "QPushButton", {590, 8, 104, 24}, true},
        {"超文本浏览框1", "WebView", {0, 0, 928, 504}, true},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        QWidget* widget = control(e.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), e.className);
        EXPECT_EQ(widget->parentWidget(), window.data());
        EXPECT_EQ(widget->geometry(), e.rect);
        EXPECT_EQ(widget->isEnabled(), e.enabled);
        EXPECT_TRUE(widget->isVisible());
    }
    EXPECT_EQ(control<QLineEdit>(keywordBoxName)->text().toStdString(), "洪荒之力");
    for (const char* caption : {"相同查询", "近似查询", "注册号码", "申请人查询", "代理机构查询"}) {
        auto* button = control<QPushButton>(caption);
        EXPECT_EQ(button->text().toStdString(), caption);
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
    const QWidget* bar = control(statusBarName);
    ASSERT_EQ(StatusPartCount(bar), 2);
    EXPECT_EQ(StatusPartText(bar, 0).toStdString(), creditLine);
    EXPECT_EQ(StatusPartRect(bar, 0).width(), 200);
    EXPECT_EQ(StatusPartRect(bar, 1).right() + 1, 400);
    EXPECT_EQ(LastSentUrl(control(resultViewName)), resultViewStartPage);
    EXPECT_EQ(SendCount(control(statisticsViewName)), 0);
    EXPECT_DOUBLE_EQ(BrowserOf(control(resultViewName))->zoomFactor(), 0.75);
    // The statistics view has shown nothing yet, so it has no browser yet; it gets its own
    // text size when it does.
    EXPECT_FALSE(HasBrowser(control(statisticsViewName)));
    EXPECT_DOUBLE_EQ(BrowserOf(control(statisticsViewName))->zoomFactor(), 1.0);
}

TEST_F(MainWindowShell, DescendantsAreMetInStackingOrderTopFirst) {
    std::vector<std::string> names;
    EnumChildWindows(
        handle,
        [](WindowHandle child, std::intptr_t list) -> std::intptr_t {
            if (GetParent(child) == FindWindowNamed(mainWindowName)) {
                reinterpret_cast<std::vector<std::string>*>(list)->push_back(
                    nameOf(WidgetOf(child)));
            }
            return 1;
        },
        reinterpret_cast<std::intptr_t>(&names));
    const std::vector<std::string> expected = {"状态条1",    "统计",         "编辑框查询",
                                               "相同查询",   "近似查询",     "注册号码",
                                               "申请人查询", "代理机构查询", "超文本浏览框1"};
    EXPECT_EQ(names, expected);
    // Stacking: the keyword box and the buttons are drawn over the result view.
    const QPoint insideKeywordBox = control(keywordBoxName)->geometry().center();
    EXPECT_EQ(nameOf(window->childAt(insideKeywordBox)), "编辑框查询");
}

// The browser engine takes a while to start and holds up everything meanwhile, so the window
// is painted first. Keys typed into the result view before its page is there reach the page.
// A window made here, not by the shared fixture, which waits for the start page; every page of
// the profile notes the keys it is given.
class MainWindowStart : public ::testing::Test {
protected:
    void SetUp() override {
        noteKeys.setName(QStringLiteral("noteKeys"));
        noteKeys.setInjectionPoint(QWebEngineScript::DocumentCreation);
        noteKeys.setWorldId(QWebEngineScript::MainWorld);
        noteKeys.setSourceCode(QStringLiteral(
            "window.typed = ''; addEventListener('keydown', e => { window.typed += e.key; }, "
            "true);"));
        QWebEngineProfile::defaultProfile()->scripts()->insert(noteKeys);
        CreateProgramState();
    }

    void TearDown() override {
        QWebEngineProfile::defaultProfile()->scripts()->remove(noteKeys);
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseProgramState();
    }

    QWebEngineScript noteKeys;
    QPointer<QWidget> window;
};

TEST_F(MainWindowStart, BrowserComesAfterTheFirstFrameAndKeysTypedBeforeReachThePage) {
    window = WidgetOf(CreateWindowFromDescription(mainWindowDescription));
    ASSERT_NE(window, nullptr);
    QWidget* result = WidgetOf(FindWindowNamed(resultViewName));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(HasBrowser(result));
    EXPECT_EQ(SendCount(result), 0);
    EXPECT_EQ(focusedControl(window), "");  // the window is not active yet
    EXPECT_EQ(window->focusWidget(), result);
    QTest::keyClicks(result, QStringLiteral("ab"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return SendCount(result) == 1; }, 10000));
    EXPECT_EQ(LastSentUrl(result), resultViewStartPage);
    EXPECT_TRUE(HasBrowser(result));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusedControl(window) == "超文本浏览框1"; }, 10000));
    auto* view = qobject_cast<QWebEngineView*>(BrowserWidgetOf(result));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view->url().toString() == QLatin1String(resultViewStartPage) &&
                   !view->page()->isLoading();
        },
        10000));
    // Asked again and again, a page answers only after its events: one question a moment.
    auto typed = std::make_shared<QString>();
    for (int attempt = 0; attempt < 50 && *typed != QStringLiteral("ab"); ++attempt) {
        view->page()->runJavaScript(QStringLiteral("String(window.typed)"),
                                    [typed](const QVariant& v) { *typed = v.toString(); });
        QTest::qWait(100);
    }
    EXPECT_EQ(typed->toStdString(), "ab");
}

TEST_F(MainWindowShell, FocusOpensInResultViewAndTabCyclesAgainstTableOrder) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return focusedControl(window) == "超文本浏览框1"; }))
        << "focus is on " << focusedControl(window);

    const std::array<const char*, 7> cycle = {"超文本浏览框1", "代理机构查询", "申请人查询",
                                              "注册号码",      "近似查询",     "相同查询",
                                              "编辑框查询"};
    // From each control that is not a web view, Tab goes to the next one of the cycle and
    // Shift+Tab to the one before. A focused web view may keep these keys for its page.
    for (std::size_t i = 1; i < cycle.size(); ++i) {
        SCOPED_TRACE(cycle[i]);
        control(cycle[i])->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(waitUntil([&] { return focusedControl(window) == cycle[(i + 1) % 7]; }))
            << "focus is on " << focusedControl(window);
        control(cycle[i])->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(waitUntil([&] { return focusedControl(window) == cycle[i - 1]; }))
            << "focus is on " << focusedControl(window);
    }
    // The disabled statistics view and the status bar never take the focus.
    EXPECT_EQ(control(statisticsViewName)->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(control(statusBarName)->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowShell, EnterStartsNoQuery) {
    const QWidget* statistics = control(statisticsViewName);
    const QWidget* result = control(resultViewName);
    for (const char* name : {keywordBoxName, similarButtonName, agencyButtonName}) {
        SCOPED_TRACE(name);
        control(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control(name), Qt::Key_Return);
        QTest::keyClick(control(name), Qt::Key_Enter);
        QCoreApplication::processEvents();
        EXPECT_EQ(focusedControl(window), name);
    }
    EXPECT_EQ(SendCount(statistics), 0);
    EXPECT_EQ(SendCount(result), 1);  // the start page only
}

TEST_F(MainWindowShell, EscapeClosesFromKeywordBoxOrButton) {
    for (const char* name : {keywordBoxName, identicalButtonName}) {
        SCOPED_TRACE(name);
        if (!window) SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        control(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control(name), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
        ReleaseProgramState();
    }
}

TEST_F(MainWindowShell, ScreenReadersFindANameAndDescriptionForEveryControl) {
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(top, nullptr);
    // A frame to AT-SPI; a plain widget would be a filler.
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(top->text(QAccessible::Name).toStdString(), "Ostrevan专版-Talvimer2.0");
    EXPECT_EQ(top->text(QAccessible::Description).toStdString(),
              "商标查询：输入关键词后按下一个查询按钮");
    // What a person reads or would call each control, not its object name.
    struct Expected {
        const char* control;
        const char* name;
        const char* description;
    };
    const Expected expected[] = {
        {"状态条1", "状态栏", "状态栏：制作者与今天的日期"},
        {"统计", "统计信息", "统计页：当前查询的统计结果，不接受输入"},
        {"编辑框查询", "查询关键词", "查询关键词：输入要查询的商标文字"},
        {"相同查询", "相同查询", "查询与关键词相同的商标"},
        {"近似查询", "近似查询", "查询与关键词近似的商标"},
        {"注册号码", "注册号码", "按注册号查询商标"},
        {"申请人查询", "申请人查询", "按申请人查询商标"},
        {"代理机构查询", "代理机构查询", "按代理机构查询商标"},
        {"超文本浏览框1", "查询结果", "查询结果：商标列表页"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.control);
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(control(e.control));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), e.name);
        EXPECT_EQ(item->text(QAccessible::Description).toStdString(), e.description);
    }
    // The widget inside the result view that takes the focus is named after the view.
    QWebEngineView* browser = BrowserOf(control(resultViewName));
    const auto focusTakerName = [browser] {
        QWidget* focusTaker = browser->focusProxy();
        return focusTaker
                   ? QAccessible::queryAccessibleInterface(focusTaker)->text(QAccessible::Name)
                   : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return focusTakerName() == QStringLiteral("查询结果"); }))
        << focusTakerName().toStdString();
}

// What the status bar paints is readable: one label per part, and the whole bar as text.
TEST_F(MainWindowShell, ScreenReadersReadTheStatusBarsParts) {
    QWidget* statusBar = control(statusBarName);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(statusBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    SetStatusPartText(HandleOf(statusBar), 1, "2017-2-1");
    ASSERT_EQ(bar->childCount(), 2);
    const char* const parts[] = {"Talvimer 开发组 出品", "2017-2-1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* part = bar->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->role(), QAccessible::StaticText);
        EXPECT_EQ(part->text(QAccessible::Name).toStdString(), parts[i]);
        EXPECT_EQ(part->parent(), bar);
        EXPECT_EQ(bar->indexOfChild(part), i);
        // The same object each time, so a screen reader can follow it.
        EXPECT_EQ(bar->child(i), part);
    }
    EXPECT_EQ(bar->child(2), nullptr);
    QAccessibleTextInterface* text = bar->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, -1).toStdString(), "Talvimer 开发组 出品  2017-2-1");
    EXPECT_EQ(text->characterCount(), 25);
    EXPECT_EQ(text->text(17, 25).toStdString(), "2017-2-1");
    EXPECT_EQ(text->text(26, 30).toStdString(), "");
    // A part emptied drops out of the whole text; its label stays.
    SetStatusPartText(HandleOf(statusBar), 1, Text());
    EXPECT_EQ(text->text(0, -1).toStdString(), "Talvimer 开发组 出品");
    EXPECT_EQ(bar->child(1)->text(QAccessible::Name).toStdString(), "");
}

TEST_F(MainWindowShell, WebViewsOpenNoDialogOfTheirOwn) {
    QWebEngineView* view = BrowserOf(control(resultViewName));
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    view->setHtml(
        QStringLiteral("<script>alert(1);confirm(2);prompt(3);"
                       "document.title=String(confirm(4))+prompt(5)</script>"));
    ASSERT_TRUE(waitUntil([&] { return finished && view->title() == QStringLiteral("falsenull"); }))
        << view->title().toStdString();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible()) ADD_FAILURE() << top->metaObject()->className();
    }
}

// Right-clicks `where` in the result view's page and returns the page actions its context menu
// offers, closing the menu again.
std::vector<QWebEnginePage::WebAction> contextMenuActions(QWebEngineView* view, QPoint where) {
    std::vector<QWebEnginePage::WebAction> offered;
    QWidget* surface = view->focusProxy();
    if (!surface) return offered;
    QTest::mouseClick(surface, Qt::RightButton, {}, where);
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
        10000);
    if (!shown) return offered;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        for (int a = 0; a < QWebEnginePage::WebActionCount; ++a) {
            const auto webAction = static_cast<QWebEnginePage::WebAction>(a);
            if (view->page()->action(webAction) == action) offered.push_back(webAction);
        }
    }
    menu->close();
    return offered;
}

// Its entries read in Chinese, from Qt's own translations.
TEST_F(MainWindowShell, ContextMenuOffersPageNavigationAndCopyingOnly) {
    QWebEngineView* view = BrowserOf(control(resultViewName));
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    view->setHtml(
        QStringLiteral("<body style='margin:0'><a href='https://tmsearch.example.com/next' "
                       "style='display:block;height:100px;font-size:60px'>next</a>"
                       "<p style='margin:0;font-size:60px'>words</p></body>"));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    using Page = QWebEnginePage;
    const std::vector<Page::WebAction> allowed = {Page::Back,
                                                  Page::Forward,
                                                  Page::Stop,
                                                  Page::Reload,
                                                  Page::Copy,
                                                  Page::CopyLinkToClipboard,
                                                  Page::CopyImageToClipboard,
                                                  Page::CopyImageUrlToClipboard,
                                                  Page::CopyMediaUrlToClipboard};
    struct Case {
        const char* what;
        QPoint where;
        bool selectAllFirst;
        Page::WebAction expected;        // one entry the menu must have there
        std::vector<std::string> texts;  // what the menu reads, top to bottom
    };
    const Case cases[] = {
        {"on the page", {400, 300}, false, Page::Reload, {"后退", "前进", "重新加载"}},
        {"on a link",
         {40, 50},
         false,
         Page::CopyLinkToClipboard,
         {"后退", "前进", "重新加载", "复制链接地址"}},
        {"on selected text", {40, 130}, true, Page::Copy, {"复制"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selectAllFirst) view->page()->triggerAction(Page::SelectAll);
        const auto offered = contextMenuActions(view, c.where);
        ASSERT_FALSE(offered.empty()) << "no context menu";
        EXPECT_NE(std::find(offered.begin(), offered.end(), c.expected), offered.end());
        std::vector<std::string> texts;
        for (const auto action : offered) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), action), allowed.end())
                << "the menu offers web action " << action;
            texts.push_back(view->page()->action(action)->text().toStdString());
        }
        EXPECT_EQ(texts, c.texts);
    }
}

// A URL whose escapes QUrl would decode reaches the wire byte for byte, short or close to the
// longest URL the engine takes (2 MiB), from a web page the view shows and from the start page.
// (Which road it takes here says nothing: offscreen, the views end up on the one for a stuck
// renderer, for a reason not yet found. The session suite shows the roads of a real window.)
TEST_F(MainWindowShell, EscapesOfUnreservedCharactersReachTheWireAsSent) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::string requestLine;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* connection = server.nextPendingConnection()) {
            QObject::connect(connection, &QTcpSocket::readyRead, connection, [&, connection] {
                const QByteArray head = connection->peek(connection->bytesAvailable());
                const qsizetype end = head.indexOf("\r\n");
                if (end < 0 || !head.contains("\r\n\r\n")) return;
                if (head.startsWith("GET /list")) {
                    requestLine = head.left(end).toStdString();
                    connection->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                } else {
                    connection->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
                        "Connection: close\r\n\r\n<p>page</p>");
                }
                connection->disconnectFromHost();
            });
        }
    });
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.serverPort());
    std::string longKeyword;
    for (int i = 0; i < 600'000; ++i) longKeyword += "%61";  // 1.8 MB
    const std::string shortTarget = "/list?k=%61%62%63%31%2D%2E%5F%7E&l=2&b=";
    const std::string longTarget = "/list?k=" + longKeyword + "&l=2&b=";
    const struct {
        const char* what;
        std::string from;
        std::string target;
    } rows[] = {
        {"from a web page", origin + "/page", shortTarget},
        {"from a web page, 1.8 MB", origin + "/page", longTarget},
        {"from the start page", resultViewStartPage, shortTarget},
        {"from the start page, 1.8 MB", resultViewStartPage, longTarget},
    };
    QWidget* result = control(resultViewName);
    QWebEnginePage* page = BrowserOf(result)->page();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NavigateView(HandleOf(result), row.from);
        const QUrl from(QString::fromStdString(row.from));
        ASSERT_TRUE(waitUntil([&] { return page->url() == from && !page->isLoading(); }));
        requestLine.clear();
        NavigateView(HandleOf(result), origin + row.target);
        EXPECT_TRUE(waitUntil([&] { return !requestLine.empty(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(requestLine == "GET " + row.target + " HTTP/1.1") << requestLine.substr(0, 200);
    }
}

// Chromium's own pages are Chinese too, and a page learns that the program asks for Chinese: the
// error page of a loopback server that resets every connection.
TEST_F(MainWindowShell, ChromiumsOwnPagesAreChinese) {
    QTcpServer resetting;
    ASSERT_TRUE(resetting.listen(QHostAddress::LocalHost));
    QObject::connect(&resetting, &QTcpServer::newConnection, &resetting, [&] {
        while (QTcpSocket* connection = resetting.nextPendingConnection()) {
            connection->abort();
            connection->deleteLater();
        }
    });
    QWebEngineView* view = BrowserOf(control(resultViewName));
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(resetting.serverPort())));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The answers arrive later, maybe after the test: they land in storage that outlives it.
    const auto text = std::make_shared<QString>();
    const auto languages = std::make_shared<QString>();
    const bool shown = waitUntil([&] {
        view->page()->toPlainText([text](const QString& t) { *text = t; });
        return text->contains(QStringLiteral("ERR_CONNECTION_RESET"));
    });
    ASSERT_TRUE(shown) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("无法访问此网站"))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("连接已重置。"))) << text->toStdString();
    view->page()->runJavaScript(QStringLiteral("navigator.languages.join(',')"),
                                [languages](const QVariant& v) { *languages = v.toString(); });
    ASSERT_TRUE(waitUntil([&] { return !languages->isEmpty(); }));
    EXPECT_EQ(languages->toStdString(), "zh-CN");
}

// Window events of a small description, to see when the toolkit raises them.
std::vector<std::string> raised;
void recordCreated() {
    raised.push_back(WidgetOf(FindWindowNamed("Probe"))->isVisible() ? "created+visible"
                                                                     : "created");
}
void recordMoved() {
    raised.push_back("position");
}
void recordSized() {
    raised.push_back(WidgetOf(FindWindowNamed("Probe"))->isVisible() ? "size+visible" : "size");
}

TEST(WindowEventsTest, CreatedPositionSizeBeforeShowThenSizeOnlyOnRealChange) {
    static constexpr std::array bindings = {
        EventBinding{"Probe", WindowEvent::Created, recordCreated},
        EventBinding{"Probe", WindowEvent::PositionChanged, recordMoved},
        EventBinding{"Probe", WindowEvent::SizeChanged, recordSized},
    };
    const WindowDescription probe = {
        .name = "Probe", .caption = "probe", .width = 300, .height = 200, .bindings = bindings};
    raised.clear();
    QPointer<QWidget> window = WidgetOf(CreateWindowFromDescription(probe));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(raised, (std::vector<std::string>{"created", "position", "size"}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    raised.clear();
    window->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::count(raised.begin(), raised.end(), "size+visible") == 0);
    window->resize(400, 250);
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(raised.begin(), raised.end(), "size+visible"), 1);
    window->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(ClientWidth(HandleOf(window)), 0);
    EXPECT_EQ(ClientHeight(HandleOf(window)), 0);
    EXPECT_EQ(std::count(raised.begin(), raised.end(), "size+visible"), 2);
    delete window.data();
}

int probeRuns = 0;
bool windowGoneAtProbe = false;
bool stateAliveAtProbe = false;
void exitProbe() {
    ++probeRuns;
    windowGoneAtProbe = FindWindowNamed(mainWindowName) == 0;
    stateAliveAtProbe = DesignClientSize != nullptr && childLayoutList != nullptr;
}

TEST(StartProgramTest, ClosingTheWindowEndsTheLoopThenStateIsReleasedOnce) {
    RegisterExitRoutine(exitProbe);
    QTimer::singleShot(200, [] {
        if (QWidget* window = WidgetOf(FindWindowNamed(mainWindowName))) window->close();
    });
    EXPECT_EQ(StartProgram(), 0);
    EXPECT_EQ(probeRuns, 0);  // exit routines wait for the orderly exit
    EXPECT_NE(DesignClientSize, nullptr);

    RunExitRoutines();
    EXPECT_EQ(probeRuns, 1);
    EXPECT_TRUE(windowGoneAtProbe);
    EXPECT_TRUE(stateAliveAtProbe);  // registered first, so it ran before the release
    EXPECT_EQ(DesignClientSize, nullptr);
    EXPECT_EQ(childWindowList, nullptr);
    EXPECT_EQ(childLayoutList, nullptr);

    RunExitRoutines();
    EXPECT_EQ(probeRuns, 1);
}

}  // namespace
