// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The request URLs of every kind for one keyword, written out as the service must receive them.
// The hosts are those of the default configuration, which is what the test build uses.
#pragma once

#include "query/query.h"

// 洪荒之力 as the keyword encoder gives it.
inline constexpr char sampleKeyword[] = "%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B";

// Each row pairs a query kind with the button that runs it and the two URLs one press must send
// for sampleKeyword.
struct KindUrls {
    QueryKind kind;
    // This is the name that control() looks the button up by in run_query_test, which then clicks
    // it.
    const char* button;
    // The list page is sbcxListLB.jsp. Kinds differ in t (Identical 0, RegistrationNumber 1,
    // Applicant 2, Similar 3, Agency 4), and only Identical puts c before t and adds p=1.
    const char* list;
    // This is the same query sent to sbcxListTJ.jsp, with a trailing "#" that the list URL lacks.
    const char* statistics;
};

// The row order is relied on, since run_query_test takes row 3 as Applicant. The m parameter
// carries its URL unescaped, and k holds the keyword exactly as sampleKeyword spells it.
inline constexpr KindUrls sampleKeywordUrls[] = {
    {QueryKind::Identical, "相同查询",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&c=0&t=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&p=1&l=2&b=",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&c=0&t=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&p=1&l=2&b=#"},
    {QueryKind::Similar, "近似查询",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=#"},
    {QueryKind::RegistrationNumber, "注册号码",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=1&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=1&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=#"},
    {QueryKind::Applicant, "申请人查询",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=2&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=2&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=#"},
    {QueryKind::Agency, "代理机构查询",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=4&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=",
     "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListTJ.jsp"
     "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
     "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=4&c=0"
     "&k=%E6%B4%AA%E8%8D%92%E4%B9%8B%E5%8A%9B&l=2&b=#"},
};
