// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "common/window_fixture.h"
#include "expected_urls.h"

#include <QLineEdit>
#include <QTest>

#include <string>

namespace {

// Drives the real window from the fixture: press fills the keyword box and clicks a named button,
// then expectSent checks what reached the service.
class RunQueryTest : public MainWindowTest {
protected:
    // Types nothing: sets the box's text as a paste would, then clicks the button.
    void press(const char* button, const QString& keyword) {
        // setText replaces the whole content, so an earlier case's keyword never lingers in the
        // box.
        control<QLineEdit>(keywordBoxName)->setText(keyword);
        QTest::mouseClick(control(button), Qt::LeftButton);
    }

    // Both requests of a press, waited for on the wire.
    void expectSent(const std::string& list, const std::string& statistics) {
        // The list URL is matched as written. The statistics one goes through OnTheWire first,
        // because the sampleKeywordUrls forms end in "#" while those in
        // KeywordOfTheMomentByteForByte do not.
        EXPECT_TRUE(Requested(list)) << "list URL not sent: " << list << "\n" << SeenRequests();
        EXPECT_TRUE(Requested(OnTheWire(statistics)))
            << "statistics URL not sent: " << statistics << "\n"
            << SeenRequests();
        EXPECT_TRUE(PagesShown(window));
    }
};

// Clearing the service before each press keeps an earlier kind's requests from satisfying this
// kind's check.
TEST_F(RunQueryTest, EachButtonSendsBothViewsToItsKindsUrls) {
    for (const auto& urls : sampleKeywordUrls) {
        SCOPED_TRACE(urls.button);
        Service().clear();
        press(urls.button, QStringLiteral("洪荒之力"));
        expectSent(urls.list, urls.statistics);
    }
    // After all five presses, the statistics view's browser is still at zoom 1.0.
    EXPECT_DOUBLE_EQ(BrowserOf(control(statisticsViewName))->zoomFactor(), 1.0);
}

TEST_F(RunQueryTest, KeywordOfTheMomentByteForByte) {
    const std::string head = "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/";
    const std::string query =
        "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
        "&z=e3a90b52d41c8f06b7e25d9a0c364f81";
    struct Case {
        const char* what;
        const char* button;
        QString keyword;
        std::string list;
        std::string statistics;
    };
    // Each case uses a different button. "a😀𠀀" escapes as %61, then F0 9F 98 80, then F0 A0 80 80,
    // and the empty keyword leaves "k=" bare.
    const Case cases[] = {
        {"letters keep their escapes", similarButtonName, QStringLiteral("abc"),
         head + "sbcxListLB.jsp" + query + "&t=3&c=0&k=%61%62%63&l=2&b=",
         head + "sbcxListTJ.jsp" + query + "&t=3&c=0&k=%61%62%63&l=2&b="},
        {"two Chinese characters", identicalButtonName, QStringLiteral("苹果"),
         head + "sbcxListLB.jsp" + query + "&c=0&t=0&k=%E8%8B%B9%E6%9E%9C&p=1&l=2&b=",
         head + "sbcxListTJ.jsp" + query + "&c=0&t=0&k=%E8%8B%B9%E6%9E%9C&p=1&l=2&b="},
        {"an emoji and a CJK extension B character", registrationButtonName,
         QString::fromUtf8("a😀𠀀"),
         head + "sbcxListLB.jsp" + query + "&t=1&c=0&k=%61%F0%9F%98%80%F0%A0%80%80&l=2&b=",
         head + "sbcxListTJ.jsp" + query + "&t=1&c=0&k=%61%F0%9F%98%80%F0%A0%80%80&l=2&b="},
        {"the empty keyword", agencyButtonName, QString(),
         head + "sbcxListLB.jsp" + query + "&t=4&c=0&k=&l=2&b=",
         head + "sbcxListTJ.jsp" + query + "&t=4&c=0&k=&l=2&b="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Service().clear();
        press(c.button, c.keyword);
        expectSent(c.list, c.statistics);
    }
}

// The statistics URL ends in "#": a second press must load the page again, not scroll it.
TEST_F(RunQueryTest, TheSamePressTwiceSendsBothViewsTwice) {
    // Row 3 is Applicant because of the order of sampleKeywordUrls.
    const auto& urls = sampleKeywordUrls[3];  // 申请人查询 with 洪荒之力
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Service().clear();
        if (round == 1) {
            press(urls.button, QStringLiteral("洪荒之力"));
        } else {
            // Round 2 clicks without setting text, so it sends what the box still holds from round
            // 1. After the clear, both URLs must arrive anew.
            QTest::mouseClick(control(urls.button), Qt::LeftButton);
        }
        expectSent(urls.list, urls.statistics);
    }
}

}  // namespace
