// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "layout/layout.h"

#include <cmath>
#include <limits>

// The quotient is narrowed to float, so 1000 / 300 comes out a little below 10/3; lengths scaled
// by it can truncate one lower than exact arithmetic would give.
float LayoutRatio(std::int32_t client, std::int32_t design) {
    return static_cast<float>(static_cast<double>(client) / static_cast<double>(design));
}

std::int32_t ScaleLength(std::int32_t value, float ratio) {
    const double product = static_cast<double>(value) * static_cast<double>(ratio);
    // A design of 0 makes the ratio infinite or NaN, and every length it scales then collapses to
    // 0 instead of reaching the int conversion.
    if (!std::isfinite(product)) return 0;
    using Limits = std::numeric_limits<std::int32_t>;
    // Converting a double outside the int32 range is undefined, so both ends are clamped before
    // the cast.
    if (product <= Limits::min()) return Limits::min();
    if (product >= Limits::max()) return Limits::max();
    return static_cast<std::int32_t>(product);  // truncates toward zero
}

// Each field is scaled on its own, so edges can drift: with ratio 3.33333325f, left 8 and width 8
// give 26 + 26 = 52, one short of 53, the scaled old right edge 16.
ChildLayout ScaleChildLayout(const ChildLayout& record, float widthRatio, float heightRatio) {
    return {ScaleLength(record.left, widthRatio), ScaleLength(record.top, heightRatio),
            ScaleLength(record.width, widthRatio), ScaleLength(record.height, heightRatio)};
}

// An odd difference loses its half pixel toward zero: (1280 - 935) / 2 = 172, and (800 - 935) / 2
// = -67, not -68.
QPoint CentredOrigin(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
}

QString DateTimeToText(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    QString text =
        QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
    // Only the first nonzero unit counting from seconds decides the form: 10:00:05 gives
    // "10时0分5秒", 10:30:00 gives "10时30分", and 00:30:00 gives "0时30分".
    if (time.second() != 0) {
        text +=
            QStringLiteral("%1时%2分%3秒").arg(time.hour()).arg(time.minute()).arg(time.second());
    } else if (time.minute() != 0) {
        text += QStringLiteral("%1时%2分").arg(time.hour()).arg(time.minute());
    } else if (time.hour() != 0) {
        text += QStringLiteral("%1时").arg(time.hour());
    }
    return text;
}
