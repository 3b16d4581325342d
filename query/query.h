// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The keyword as the service wants it and the two request URLs of each kind of query.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

enum class QueryKind { Identical, Similar, RegistrationNumber, Applicant, Agency };

enum class QueryPage { List, Statistics };

extern const char serviceHost[];
extern const char demoSiteHost[];
extern const char accountKey[];

// The keyword up to its first U+0000 as UTF-8 (a lone surrogate as U+FFFD), every byte written
// as "%" and two upper-case hexadecimal digits, letters and digits included.
//   u"abc"  -> "%61%62%63"
//   u"洪荒" -> "%E6%B4%AA%E8%8D%92"
QByteArray EncodeKeyword(QStringView keyword);

// One page's URL for a kind and an encoded keyword, joined byte for byte. (Similar, List, "%61")
// -> "http://<serviceHost>/quorlis/.../sbcxListLB.jsp?m=http://<demoSiteHost>/ruanjianyanshi/
// chaxunweb/&z=<accountKey>&t=3&c=0&k=%61&l=2&b="; the statistics URL: sbcxListTJ.jsp, "&b=#".
QByteArray BuildRequestUrl(QueryKind kind, QueryPage page, QByteArrayView encodedKeyword);
