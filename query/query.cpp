// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "query/query.h"

#include <QStringEncoder>

#include <array>

const char serviceHost[] = TALVIMER_SERVICE_HOST;
const char demoSiteHost[] = TALVIMER_DEMO_SITE_HOST;
const char accountKey[] = "e3a90b52d41c8f06b7e25d9a0c364f81";

namespace {

struct KindParts {
    QByteArrayView kindSegment;
    QByteArrayView listTail;
    QByteArrayView statisticsTail;
};

// Indexed by QueryKind.
constexpr std::array<KindParts, 5> kindParts = {{
    {"&c=0&t=0", "&p=1&l=2&b=", "&p=1&l=2&b=#"},  // Identical
    {"&t=3&c=0", "&l=2&b=", "&l=2&b=#"},          // Similar
    {"&t=1&c=0", "&l=2&b=", "&l=2&b=#"},          // RegistrationNumber
    {"&t=2&c=0", "&l=2&b=", "&l=2&b=#"},          // Applicant
    {"&t=4&c=0", "&l=2&b=", "&l=2&b=#"},          // Agency
}};

constexpr QByteArrayView listPath = "/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp";
constexpr QByteArrayView statisticsPath = "/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp";

// Unreserved characters are escaped too: the service compares the escaped form.
const QByteArray unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

}  // namespace

QByteArray EncodeKeyword(QStringView keyword) {
    const qsizetype end = keyword.indexOf(QChar(u'\0'));
    // Stateless, Qt's encoder writes a surrogate that is not half of a pair as U+FFFD, also at
    // the end, where QString::toUtf8 would write "?".
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray utf8 = toUtf8(end < 0 ? keyword : keyword.first(end));
    return utf8.toPercentEncoding({}, unreserved);
}

QByteArray BuildRequestUrl(QueryKind kind, QueryPage page, QByteArrayView encodedKeyword) {
    const KindParts& parts = kindParts[static_cast<std::size_t>(kind)];
    const bool list = page == QueryPage::List;
    const QByteArrayView pieces[] = {
        "http://",    serviceHost,    list ? listPath : statisticsPath,
        "?m=http://", demoSiteHost,   "/ruanjianyanshi/chaxunweb/",
        "&z=",        accountKey,     parts.kindSegment,
        "&k=",        encodedKeyword, list ? parts.listTail : parts.statisticsTail,
    };
    QByteArray url;
    for (const auto piece : pieces) url += piece;
    return url;
}
