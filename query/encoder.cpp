// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "query/encoder.h"

#include "toolkit/codepage.h"

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>

// The wide form is the platform's char16_t, low byte first.
static_assert(std::endian::native == std::endian::little, "the wide form is low byte first");

namespace {

// "%" and the two upper-case hexadecimal digits of each byte.
constexpr auto escapes = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 3>, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = {'%', digits[byte >> 4], digits[byte & 0xF]};
    }
    return table;
}();

}  // namespace

Text EncodeKeyword(const Text& keyword) {
    const Text utf8 = TextToUtf8(keyword);
    Text encoded(3 * utf8.size(), '\0');
    char* out = encoded.data();
    for (const char byte : utf8) {
        std::memcpy(out, escapes[static_cast<unsigned char>(byte)].data(), 3);
        out += 3;
    }
    return encoded;
}

Text TextToUtf8(const Text& text) {
    return WideToText(TextToWide(text, CP_GBK), CP_UTF8);
}

std::string TextToWide(const Text& text, unsigned codePage) {
    // Counted in the code page that converts, so the buffer holds exactly what is written.
    const int units = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0) return {};
    std::string wide(2 * static_cast<std::size_t>(units), '\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, reinterpret_cast<char16_t*>(wide.data()),
                        units);
    return wide;
}

Text WideToText(const std::string& wide, unsigned codePage) {
    // The text ends at its first NUL unit, or with the sequence.
    std::size_t length = 0;
    while (2 * length + 1 < wide.size() && (wide[2 * length] != 0 || wide[2 * length + 1] != 0)) {
        ++length;
    }
    if (length == 0 || length > INT_MAX) return {};
    const auto* units = reinterpret_cast<const char16_t*>(wide.data());
    // Counted in the converting code page and converted with exactly that room; the calls fail
    // rather than write less.
    const int bytes = WideCharToMultiByte(codePage, 0, units, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0) return {};
    Text text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, units, static_cast<int>(length), text.data(), bytes, nullptr,
                        nullptr);
    return text;
}
