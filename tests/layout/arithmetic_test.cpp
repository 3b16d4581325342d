// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "layout/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each result is the float nearest the exact quotient, so 1000 / 300 comes out as
// 3.33333325386047363f, and the next line checks that this is below 10 / 3.
TEST(LayoutRatioTest, IsSinglePrecisionOfTheDoubleQuotient) {
    EXPECT_EQ(LayoutRatio(1000, 300), 3.33333325386047363f);
    EXPECT_LT(static_cast<double>(LayoutRatio(1000, 300)), 10.0 / 3.0);
    EXPECT_EQ(LayoutRatio(343, 588), 0.583333313465118408f);
    EXPECT_EQ(LayoutRatio(934, 934), 1.0f);
    EXPECT_EQ(LayoutRatio(0, 934), 0.0f);
    // A zero denominator gives IEEE results instead of an error: 934 / 0 is infinity and 0 / 0 is
    // NaN. ScaleChildLayout below turns both into 0.
    EXPECT_TRUE(std::isinf(LayoutRatio(934, 0)));
    EXPECT_TRUE(std::isnan(LayoutRatio(0, 0)));
}

TEST(ScaleChildLayoutTest, TruncatesTowardZeroAndZeroesWhatIsNotFinite) {
    // This is the same float as LayoutRatio(1000, 300) above, so these cases reproduce the ratios
    // the window really uses.
    const float third = 3.33333325386047363f;  // 1000 / 300 in single precision
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ChildLayout record;
        float widthRatio, heightRatio;
        ChildLayout expected;
    };
    // Each product is truncated toward zero. For example, 300 × third falls just under 1000 and
    // gives 999, and 8 × third ≈ 26.67 gives 26. With the height ratio, 528 and 504 give 307.99…
    // and 293.99…, hence 307 and 293.
    const Case cases[] = {
        {"single precision ratio gives 999, not 1000",
         {300, 0, 8, 0},
         third,
         1.0f,
         {999, 0, 26, 0}},
        {"single precision at a real window height gives 293 and 307, not 294 and 308",
         {0, 528, 928, 504},
         1.0f,
         0.583333313465118408f,
         {0, 307, 928, 293}},
        {"ratio 1 changes nothing", {8, 8, 182, 24}, 1.0f, 1.0f, {8, 8, 182, 24}},
        {"minimised: everything to 0, 0 with size 0 x 0",
         {776, 528, 168, 472},
         0.0f,
         0.0f,
         {0, 0, 0, 0}},
        {"negative offsets truncate toward zero", {-3, -9, 3, 9}, 0.9f, 0.3f, {-2, -2, 2, 2}},
        {"design width 0: infinite ratio gives 0 across",
         {8, 8, 182, 24},
         infinity,
         2.0f,
         {0, 16, 0, 48}},
        {"design height 0 and client height 0: NaN gives 0 down",
         {8, 8, 182, 24},
         2.0f,
         notANumber,
         {16, 0, 364, 0}},
        {"a zero length by an infinite ratio is still 0",
         {0, 0, 10, 10},
         infinity,
         1.0f,
         {0, 0, 0, 10}},
        {"beyond the coordinate range saturates",
         {2000000000, 0, 1, 1},
         4.0f,
         1.0f,
         {2147483647, 0, 4, 1}},
        {"below the coordinate range saturates too",
         {-2000000000, 0, 1, 1},
         4.0f,
         1.0f,
         {-2147483647 - 1, 0, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-finite product becomes 0: 8 × infinity and 0 × infinity (NaN) both give 0. A
        // finite product beyond the int range clamps instead, so 2e9 × 4 gives 2147483647.
        const ChildLayout got = ScaleChildLayout(c.record, c.widthRatio, c.heightRatio);
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.top, c.expected.top);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

// Each axis is half of screen minus window, truncated toward zero. For example, (1920 − 934) / 2 =
// 493 and (800 − 934) / 2 = −67, while the remainders +1 and −1 both halve to 0.
TEST(CentredOriginTest, TruncatesTowardZeroOnAnyScreen) {
    struct Case {
        const char* what;
        QSize screen;
        QPoint expected;
    };
    const Case cases[] = {
        {"full HD", {1920, 1080}, {493, 246}},
        {"smaller than the window goes negative", {800, 600}, {-67, 6}},
        {"exactly the window", {934, 588}, {0, 0}},
        {"odd remainder truncates", {935, 589}, {0, 0}},
        {"odd negative remainder truncates toward zero", {933, 587}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CentredOrigin(c.screen, {934, 588}), c.expected);
    }
}

TEST(DateTimeToTextTest, DateWithoutLeadingZerosAndTheTimeOfDayOnlyWhereItIsNotMidnight) {
    struct Case {
        QDateTime value;
        const char* expected;
    };
    // The time appears only when it is not midnight, and then runs up to the last non-zero field,
    // with no zero padding: 9:00 gives 9时, 9:05 gives 9时5分, and 0:00:07 gives 0时0分7秒.
    const Case cases[] = {
        {{{2017, 2, 1}, {0, 0}}, "2017年2月1日"},
        {{{2024, 12, 25}, {0, 0}}, "2024年12月25日"},
        {{{2017, 2, 1}, {9, 0}}, "2017年2月1日9时"},
        {{{2017, 2, 1}, {9, 5}}, "2017年2月1日9时5分"},
        {{{2017, 2, 1}, {0, 0, 7}}, "2017年2月1日0时0分7秒"},
        {{{2017, 2, 1}, {23, 59, 59}}, "2017年2月1日23时59分59秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DateTimeToText(c.value).toStdString(), c.expected);
    }
}

}  // namespace
