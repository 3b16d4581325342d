// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "query/query.h"

#include "expected_urls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// BuildRequestUrl takes the keyword already escaped, and each kind and page must equal its
// expected URL byte for byte.
TEST(RequestUrlTest, EveryKindAndPageByteForByte) {
    for (const auto& urls : sampleKeywordUrls) {
        SCOPED_TRACE(urls.button);
        EXPECT_EQ(BuildRequestUrl(urls.kind, QueryPage::List, sampleKeyword).toStdString(),
                  urls.list);
        EXPECT_EQ(BuildRequestUrl(urls.kind, QueryPage::Statistics, sampleKeyword).toStdString(),
                  urls.statistics);
    }
}

TEST(RequestUrlTest, KeywordGoesInAsGivenEvenWhenEmptyOrUnescaped) {
    struct Case {
        QueryKind kind;
        QueryPage page;
        const char* keyword;
        const char* ending;
    };
    const Case cases[] = {
        {QueryKind::Similar, QueryPage::List, "", "&t=3&c=0&k=&l=2&b="},
        {QueryKind::Identical, QueryPage::List, "", "&c=0&t=0&k=&p=1&l=2&b="},
        {QueryKind::Identical, QueryPage::Statistics, "", "&c=0&t=0&k=&p=1&l=2&b=#"},
        {QueryKind::Agency, QueryPage::List, "%61%62%63", "&t=4&c=0&k=%61%62%63&l=2&b="},
        // Nothing is escaped or normalised on the way: the bytes go out as they came.
        {QueryKind::Applicant, QueryPage::Statistics, "a b&c#%zz", "&t=2&c=0&k=a b&c#%zz&l=2&b=#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        // Only the tail is compared, from the kind's first parameter on. An empty keyword leaves
        // "k=" directly before the next parameter, and the Statistics page still adds "#".
        const std::string url = BuildRequestUrl(c.kind, c.page, c.keyword).toStdString();
        EXPECT_TRUE(url.ends_with(c.ending)) << url;
    }
}

}  // namespace
