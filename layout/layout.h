// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The arithmetic of the window's layout and status bar.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>

// A descendant of the main window: its place in its parent's client area and its outer size.
struct ChildLayout {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// client / design, divided in double precision and narrowed to single precision.
// (1000, 300) -> 3.33333325f; a design of 0 gives an infinity or a NaN.
float LayoutRatio(std::int32_t client, std::int32_t design);

// value * ratio in double precision, truncated toward zero; a product that is not finite
// gives 0, one beyond what an int32 holds saturates. (300, 3.33333325f) -> 999.
std::int32_t ScaleLength(std::int32_t value, float ratio);

// Where a record goes: left and width scaled by widthRatio, top and height by heightRatio.
ChildLayout ScaleChildLayout(const ChildLayout& record, float widthRatio, float heightRatio);

// Where a window of the given size is centred on a screen, each quotient truncated toward
// zero. (1920 x 1080, 934 x 588) -> (493, 246); (800 x 600, 934 x 588) -> (-67, 6).
QPoint CentredOrigin(QSize screen, QSize window);

// "%d年%d月%d日", then "%d时%d分%d秒", "%d时%d分" or "%d时" as far as the time of day is not
// zero; nothing more at midnight. 2017-02-01 00:00 -> "2017年2月1日".
QString DateTimeToText(const QDateTime& value);
