// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "qtext.h"

#include "toolkit/codepage.h"

#include <vector>

Text ToText(const QString& string) {
    if (string.isEmpty()) return {};
    const auto* units = reinterpret_cast<const char16_t*>(string.utf16());
    const int length = static_cast<int>(string.size());
    // The first call only measures the bytes needed; the second fills them. A failed conversion
    // measures 0 and gives empty text.
    const int bytes = WideCharToMultiByte(CP_GBK, 0, units, length, nullptr, 0, nullptr, nullptr);
    // A measurement of 0 or less gives an empty text rather than a negative size.
    Text text(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_GBK, 0, units, length, text.data(), bytes, nullptr, nullptr);
    }
    // A NUL typed into a control ends the text, as it would in a terminated string.
    if (const auto nul = text.find('\0'); nul != Text::npos) text.resize(nul);
    return text;
}

QString FromText(const Text& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // The same two passes as ToText: measure the UTF-16 units, then convert; bytes that fail to
    // convert give an empty string.
    const int units = MultiByteToWideChar(CP_GBK, 0, text.data(), length, nullptr, 0);
    std::vector<char16_t> wide(units > 0 ? units : 0);
    if (units > 0) MultiByteToWideChar(CP_GBK, 0, text.data(), length, wide.data(), units);
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}
