// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What the outside-in benchmarks make of their timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

inline double MsBetween(std::chrono::steady_clock::time_point from,
                        std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The value at fraction q of the sorted values, interpolated between neighbours.
inline double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}
