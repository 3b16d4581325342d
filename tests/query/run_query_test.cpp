// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "common/window_fixture.h"
#include "expected_urls.h"
#include "query/encoder.h"
#include "query/query.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

namespace {

class RunQueryTest : public MainWindowTest {
protected:
    void press(const char* button, const QString& keyword) {
        control<QLineEdit>(keywordBoxName)->setText(keyword);
        QTest::mouseClick(control(button), Qt::LeftButton);
    }
    std::string listSent() { return LastSentUrl(control(resultViewName)); }
    std::string statisticsSent() { return LastSentUrl(control(statisticsViewName)); }
};

TEST_F(RunQueryTest, EachButtonSendsBothViewsToItsKindsUrls) {
    for (const auto& urls : sampleKeywordUrls) {
        SCOPED_TRACE(urls.button);
        const int listSends = SendCount(control(resultViewName));
        const int statisticsSends = SendCount(control(statisticsViewName));
        press(urls.button, QStringLiteral("洪荒之力"));
        EXPECT_EQ(listSent(), urls.list);
        EXPECT_EQ(statisticsSent(), urls.statistics);
        EXPECT_EQ(SendCount(control(resultViewName)), listSends + 1);
        EXPECT_EQ(SendCount(control(statisticsViewName)), statisticsSends + 1);
        ASSERT_NE(encodedKeyword, nullptr);
        EXPECT_EQ(*encodedKeyword, sampleKeyword);
    }
}

TEST_F(RunQueryTest, KeywordOfTheMomentAndOnlyTheLastEncodingKept) {
    press(similarButtonName, QStringLiteral("abc"));
    EXPECT_TRUE(listSent().ends_with("&t=3&c=0&k=%61%62%63&l=2&b="));
    press(identicalButtonName, QStringLiteral("苹果"));
    EXPECT_EQ(listSent(),
              "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
              "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
              "&z=e3a90b52d41c8f06b7e25d9a0c364f81&c=0&t=0&k=%E8%8B%B9%E6%9E%9C&p=1&l=2&b=");
    EXPECT_EQ(statisticsSent(),
              "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
              "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
              "&z=e3a90b52d41c8f06b7e25d9a0c364f81&c=0&t=0&k=%E8%8B%B9%E6%9E%9C&p=1&l=2&b=#");
    EXPECT_EQ(*encodedKeyword, "%E8%8B%B9%E6%9E%9C");

    const std::string first = listSent();
    const int sends = SendCount(control(statisticsViewName));
    QTest::mouseClick(control(identicalButtonName), Qt::LeftButton);
    EXPECT_EQ(listSent(), first);
    EXPECT_EQ(SendCount(control(statisticsViewName)), sends + 1);

    press(similarButtonName, QString());
    EXPECT_TRUE(listSent().ends_with("&t=3&c=0&k=&l=2&b="));
    EXPECT_TRUE(statisticsSent().ends_with("&t=3&c=0&k=&l=2&b=#"));
    EXPECT_TRUE(encodedKeyword->empty());
}

TEST_F(RunQueryTest, EveryCharacterTypedReachesTheUrl) {
    // An emoji and a CJK extension B character, which code page 936 proper cannot hold.
    press(similarButtonName, QString::fromUtf8("a😀𠀀"));
    EXPECT_TRUE(listSent().find("&k=%61%F0%9F%98%80%F0%A0%80%80&l=2") != std::string::npos)
        << listSent();
}

}  // namespace
