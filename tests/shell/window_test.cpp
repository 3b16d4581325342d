// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "common/outside_in.h"
#include "common/window_fixture.h"
#include "window/webview.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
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

// The texts of the status bar's parts, left to right.
std::vector<std::string> statusParts(const QWidget* bar) {
    std::vector<std::string> texts;
    for (const QLabel* part : bar->findChildren<QLabel*>())
        texts.push_back(part->text().toStdString());
    return texts;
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
        {"状态条1", "QStatusBar", {0, 568, 934, 20}, true},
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
    // Two sunken parts of 200 pixels: the credit line and today's date; no size grip.
    auto* bar = control<QStatusBar>(statusBarName);
    EXPECT_EQ(statusParts(bar), (std::vector<std::string>{"Talvimer 开发组 出品", TodayAsShown()}));
    for (const QLabel* part : bar->findChildren<QLabel*>()) {
        EXPECT_EQ(part->width(), 200);
        EXPECT_EQ(part->frameShadow(), QFrame::Sunken);
        EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->geometry().y();
    }
    EXPECT_FALSE(bar->isSizeGripEnabled());
    EXPECT_DOUBLE_EQ(BrowserOf(control(resultViewName))->zoomFactor(), 0.75);
    // The statistics view has shown nothing yet, so it has no browser yet.
    EXPECT_EQ(BrowserOf(control(statisticsViewName)), nullptr);
}

TEST_F(MainWindowShell, ChildrenStandInTheTablesStackingOrderTopFirst) {
    std::vector<std::string> names;
    const QObjectList children = window->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto* child = qobject_cast<QWidget*>(*it); child && !child->isWindow()) {
            names.push_back(nameOf(child));
        }
    }
    const std::vector<std::string> expected = {"状态条1",    "统计",         "编辑框查询",
                                               "相同查询",   "近似查询",     "注册号码",
                                               "申请人查询", "代理机构查询", "超文本浏览框1"};
    EXPECT_EQ(names, expected);
    // The keyword box and the buttons are drawn over the result view.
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
    }

    void TearDown() override {
        QWebEngineProfile::defaultProfile()->scripts()->remove(noteKeys);
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWebEngineScript noteKeys;
    QPointer<MainWindow> window;
};

TEST_F(MainWindowStart, BrowserComesAfterTheFirstFrameAndKeysTypedBeforeReachThePage) {
    window = new MainWindow(TALVIMER_START_PAGE);
    window->show();
    auto* result = window->findChild<QWidget*>(QString::fromUtf8(resultViewName));
    EXPECT_EQ(BrowserOf(result), nullptr);
    EXPECT_EQ(window->focusWidget(), result);
    QTest::keyClicks(result, QStringLiteral("ab"));

    ASSERT_TRUE(WaitUntil([&] { return BrowserOf(result) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(WaitUntil([&] { return focusedControl(window) == "超文本浏览框1"; }));
    QWebEngineView* view = BrowserOf(result);
    ASSERT_TRUE(WaitUntil([&] {
        return view->url().toString() == QLatin1String(TALVIMER_START_PAGE) &&
               !view->page()->isLoading();
    }));
    // Asked again and again, a page answers only after its events: one question a moment.
    auto typed = std::make_shared<QString>();
    for (int attempt = 0; attempt < 50 && *typed != QStringLiteral("ab"); ++attempt) {
        view->page()->runJavaScript(QStringLiteral("String(window.typed)"),
                                    [typed](const QVariant& v) { *typed = v.toString(); });
        RunFor(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(typed->toStdString(), "ab");
}

TEST_F(MainWindowShell, FocusOpensInResultViewAndTabCyclesAgainstTableOrder) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(WaitUntil([&] { return focusedControl(window) == "超文本浏览框1"; }))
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
        EXPECT_TRUE(WaitUntil([&] { return focusedControl(window) == cycle[(i + 1) % 7]; }))
            << "focus is on " << focusedControl(window);
        control(cycle[i])->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(WaitUntil([&] { return focusedControl(window) == cycle[i - 1]; }))
            << "focus is on " << focusedControl(window);
    }
    // The disabled statistics view and the status bar never take the focus.
    EXPECT_EQ(control(statisticsViewName)->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(control(statusBarName)->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowShell, EnterStartsNoQuery) {
    for (const char* name : {keywordBoxName, similarButtonName, agencyButtonName}) {
        SCOPED_TRACE(name);
        control(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control(name), Qt::Key_Return);
        QTest::keyClick(control(name), Qt::Key_Enter);
        QCoreApplication::processEvents();
        EXPECT_EQ(focusedControl(window), name);
    }
    // A press would have made the statistics view's browser and sent both views out.
    RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(BrowserOf(control(statisticsViewName)), nullptr);
    EXPECT_TRUE(Service().requests().empty()) << SeenRequests();
}

TEST_F(MainWindowShell, EscapeClosesFromKeywordBoxOrButton) {
    for (const char* name : {keywordBoxName, identicalButtonName}) {
        SCOPED_TRACE(name);
        if (!window) SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        control(name)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control(name), Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return Gone(window); }));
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
    // The status bar's parts are labels a screen reader reads by their text.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(control(statusBarName));
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    std::vector<std::string> parts;
    for (int i = 0; i < bar->childCount(); ++i) {
        EXPECT_EQ(bar->child(i)->role(), QAccessible::StaticText);
        parts.push_back(bar->child(i)->text(QAccessible::Name).toStdString());
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"Talvimer 开发组 出品", TodayAsShown()}));
    // The widget inside the result view that takes the focus is named after the view.
    QWebEngineView* browser = BrowserOf(control(resultViewName));
    const auto focusTakerName = [browser] {
        QWidget* focusTaker = browser->focusProxy();
        return focusTaker
                   ? QAccessible::queryAccessibleInterface(focusTaker)->text(QAccessible::Name)
                   : QString();
    };
    EXPECT_TRUE(WaitUntil([&] { return focusTakerName() == QStringLiteral("查询结果"); }))
        << focusTakerName().toStdString();
}

TEST_F(MainWindowShell, WebViewsOpenNoDialogOfTheirOwn) {
    QWebEngineView* view = BrowserOf(control(resultViewName));
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    view->setHtml(
        QStringLiteral("<script>alert(1);confirm(2);prompt(3);"
                       "document.title=String(confirm(4))+prompt(5)</script>"));
    ASSERT_TRUE(WaitUntil([&] { return finished && view->title() == QStringLiteral("falsenull"); }))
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
    const bool shown = WaitUntil([&] {
        return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr;
    });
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
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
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
    const std::string origin = "http://unreserved.talvimer.test";
    std::string longKeyword;
    for (int i = 0; i < 600'000; ++i) longKeyword += "%61";  // 1.8 MB
    const std::string shortTarget = origin + "/list?k=%61%62%63%31%2D%2E%5F%7E&l=2&b=";
    const std::string longTarget = origin + "/list?k=" + longKeyword + "&l=2&b=";
    const struct {
        const char* what;
        std::string from;
        std::string target;
    } rows[] = {
        {"from a web page", origin + "/page", shortTarget},
        {"from a web page, 1.8 MB", origin + "/page", longTarget},
        {"from the start page", TALVIMER_START_PAGE, shortTarget},
        {"from the start page, 1.8 MB", TALVIMER_START_PAGE, longTarget},
    };
    auto* result = control<WebView>(resultViewName);
    QWebEnginePage* page = BrowserOf(result)->page();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        result->navigate(QByteArray::fromStdString(row.from));
        const QUrl from(QString::fromStdString(row.from));
        ASSERT_TRUE(WaitUntil([&] { return page->url() == from && !page->isLoading(); }));
        Service().clear();
        result->navigate(QByteArray::fromStdString(row.target));
        EXPECT_TRUE(Requested(row.target)) << SeenRequests();
    }
}

// Chromium's own pages are Chinese too, and a page learns that the program asks for Chinese: the
// error page of a proxy that is not there.
TEST_F(MainWindowShell, ChromiumsOwnPagesAreChinese) {
    QWebEngineView* view = BrowserOf(control(resultViewName));
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    Service().stopListening();
    view->load(QUrl(QStringLiteral("http://gone.talvimer.test/")));
    const bool loaded = WaitUntil([&] { return finished; });
    Service().resumeListening();
    ASSERT_TRUE(loaded);
    // The answers arrive later, maybe after the test: they land in storage that outlives it.
    const auto text = std::make_shared<QString>();
    const auto languages = std::make_shared<QString>();
    const bool shown = WaitUntil([&] {
        view->page()->toPlainText([text](const QString& t) { *text = t; });
        return text->contains(QStringLiteral("ERR_PROXY_CONNECTION_FAILED")) && text->size() > 40;
    });
    ASSERT_TRUE(shown) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("未连接到互联网"))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("检查代理服务器地址"))) << text->toStdString();
    view->page()->runJavaScript(QStringLiteral("navigator.languages.join(',')"),
                                [languages](const QVariant& v) { *languages = v.toString(); });
    ASSERT_TRUE(WaitUntil([&] { return !languages->isEmpty(); }));
    EXPECT_EQ(languages->toStdString(), "zh-CN");
}

}  // namespace
