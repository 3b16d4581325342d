// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Feeds arbitrary UTF-16 text (the input's bytes taken two at a time, low byte first) to
// EncodeKeyword and checks its output against a UTF-8 form worked out one code point at a time
// by hand, a road apart from Qt's encoder: up to the first U+0000, a surrogate that is not half
// of a pair as U+FFFD, every byte escaped as "%XX" in upper case.

#include "query/query.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_encode_keyword: %s\n", what);
    std::abort();
}

void appendEscaped(std::string& out, unsigned byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

std::string reference(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t point = units[i];
        if (point == 0) break;
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD;
        }
        if (point < 0x80) {
            appendEscaped(out, point);
        } else if (point < 0x800) {
            appendEscaped(out, 0xC0 | (point >> 6));
            appendEscaped(out, 0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            appendEscaped(out, 0xE0 | (point >> 12));
            appendEscaped(out, 0x80 | ((point >> 6) & 0x3F));
            appendEscaped(out, 0x80 | (point & 0x3F));
        } else {
            appendEscaped(out, 0xF0 | (point >> 18));
            appendEscaped(out, 0x80 | ((point >> 12) & 0x3F));
            appendEscaped(out, 0x80 | ((point >> 6) & 0x3F));
            appendEscaped(out, 0x80 | (point & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const QByteArray encoded =
        EncodeKeyword(QStringView(units.data(), static_cast<qsizetype>(units.size())));
    if (encoded.toStdString() != reference(units)) fail("escapes differ from the UTF-8 form");
    return 0;
}
