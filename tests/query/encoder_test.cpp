// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "query/query.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

// The keyword of one code point; a surrogate stands alone on purpose. (Not fromUcs4, which
// drops a leading U+FEFF.)
QString single(char32_t point) {
    // Code points below 0x10000, surrogates among them, go in as one UTF-16 unit. So 0xD800 here
    // makes a lone high surrogate that the encoder has to replace.
    if (point < 0x10000) return QString(QChar(static_cast<char16_t>(point)));
    // Above the basic plane the point is split into its high and low halves, so the keyword holds
    // one well-formed pair.
    const QChar pair[] = {QChar(QChar::highSurrogate(point)), QChar(QChar::lowSurrogate(point))};
    return QString(pair, 2);
}

// UTF-8 written out by hand from the code point, each byte as %XX: a road apart from Qt's.
std::string reference(char32_t point) {
    // A lone surrogate from single() is expected back as U+FFFD, which then encodes like any
    // three-byte point, as EF BF BD.
    if (point >= 0xD800 && point <= 0xDFFF) point = 0xFFFD;
    unsigned char bytes[4];
    int count = 0;
    // The byte count follows the UTF-8 ranges. For U+20AC the three-byte branch gives 0xE0 | 0x2 =
    // E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC.
    if (point < 0x80) {
        bytes[count++] = static_cast<unsigned char>(point);
    } else if (point < 0x800) {
        bytes[count++] = static_cast<unsigned char>(0xC0 | (point >> 6));
        bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes[count++] = static_cast<unsigned char>(0xE0 | (point >> 12));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
    } else {
        // For example, U+1F600 gives F0, 9F, 98, 80: the bits above 18 are 0, and the three
        // six-bit groups are 0x1F, 0x18 and 0x00.
        bytes[count++] = static_cast<unsigned char>(0xF0 | (point >> 18));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
    }
    // The hex digits are upper case, as in every expected string of these tests, so a lower-case
    // escape from the encoder counts as a mismatch.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (int i = 0; i < count; ++i) {
        escaped += '%';
        escaped += digits[bytes[i] >> 4];
        escaped += digits[bytes[i] & 0xF];
    }
    return escaped;
}

TEST(EncodeKeywordTest, CasesThatMatter) {
    struct Case {
        const char* what;
        QString keyword;
        const char* expected;
    };
    // Every byte is escaped, ASCII letters and unreserved marks included, and each expectation
    // pins the exact escaped text.
    const Case cases[] = {
        {"empty", QString(), ""},
        {"letters and digits are escaped too", QStringLiteral("abc1"), "%61%62%63%31"},
        {"so are the unreserved marks", QStringLiteral("-._~"), "%2D%2E%5F%7E"},
        {"URL syntax goes in escaped", QStringLiteral(" %&#?/+="), "%20%25%26%23%3F%2F%2B%3D"},
        {"control characters and DEL", single(0x01) + single(0x0A) + single(0x7F), "%01%0A%7F"},
        {"the initial keyword", QStringLiteral("洪荒之力"), "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B"},
        {"the last one-byte and first two-byte characters", single(0x7F) + single(0x80),
         "%7F%C2%80"},
        {"the last two-byte and first three-byte characters", single(0x7FF) + single(0x800),
         "%DF%BF%E0%A0%80"},
        {"the euro sign", single(0x20AC), "%E2%82%AC"},
        {"a leading zero-width no-break space is kept", single(0xFEFF) + u'a', "%EF%BB%BF%61"},
        {"the last character of the basic plane", single(0xFFFF), "%EF%BF%BF"},
        {"private use that code page 936 could not hold: now as itself",
         single(0xE78D) + single(0xE864), "%EE%9E%8D%EE%A1%A4"},
        {"a surrogate pair is one four-byte character", QString::fromUtf8("😀"), "%F0%9F%98%80"},
        {"the highest code point", single(0x10FFFF), "%F4%8F%BF%BF"},
        {"a lone high surrogate is U+FFFD", QStringLiteral("a") + single(0xD800) + u'b',
         "%61%EF%BF%BD%62"},
        {"a lone low surrogate is U+FFFD", single(0xDC00), "%EF%BF%BD"},
        {"surrogates in reverse order are two", single(0xDC00) + single(0xD800),
         "%EF%BF%BD%EF%BF%BD"},
        {"a NUL ends the keyword", QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"),
         "%61%62"},
        {"a NUL first leaves nothing", QChar(u'\0') + QStringLiteral("洪"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeKeyword(c.keyword).toStdString(), c.expected);
    }
}

TEST(EncodeKeywordTest, EveryCodePointAloneIsItsUtf8Escaped) {
    int mismatches = 0;
    // The loop starts at 1 because U+0000 ends the keyword and would give "" instead of %00. It
    // stops after ten mismatches so that one systematic difference yields ten failures rather than
    // one per code point.
    for (char32_t point = 1; point <= 0x10FFFF && mismatches < 10; ++point) {
        const std::string got = EncodeKeyword(single(point)).toStdString();
        if (got != reference(point)) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(point) << ": " << got
                          << " instead of " << reference(point);
        }
    }
}

TEST(EncodeKeywordTest, LongKeywordIsEncodedWhole) {
    // Each 洪 is the three bytes E6 B4 AA, nine characters once escaped. So 100 000 of them must
    // give exactly 900 000 characters, with nothing cut at either end.
    const QString keyword = QString(100'000, QChar(u'洪'));
    const QByteArray encoded = EncodeKeyword(keyword);
    EXPECT_EQ(encoded.size(), 900'000);
    EXPECT_TRUE(encoded.startsWith("%E6%B4%AA%E6%B4%AA"));
    EXPECT_TRUE(encoded.endsWith("%E6%B4%AA"));
}

}  // namespace
