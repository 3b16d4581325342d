// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "query/encoder.h"

#include "toolkit/codepage.h"
#include "toolkit/intrinsics.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Each byte's escape, with a spare fourth byte so that one four-byte copy writes it; the next
// escape overwrites the spare.
struct Escapes {
    char text[256][4];
};

constexpr Escapes makeEscapes() {
    constexpr char digits[] = "0123456789ABCDEF";
    Escapes escapes{};
    for (int byte = 0; byte < 256; ++byte) {
        escapes.text[byte][0] = '%';
        escapes.text[byte][1] = digits[byte >> 4];
        escapes.text[byte][2] = digits[byte & 0xF];
    }
    return escapes;
}

constexpr Escapes kEscapes = makeEscapes();

#if defined(__x86_64__) || defined(__i386__)
// Escapes sixteen bytes at a time, as many whole blocks as `size` holds, to `out`; returns the
// number of bytes escaped. Each block's 48 characters are three shuffles of the digits; x86
// processors have had the shuffle (SSSE3) since 2006, and those without it take the table.
[[gnu::target("ssse3")]] std::size_t escapeBlocks(const unsigned char* bytes, std::size_t size,
                                                  char* out) {
    // For each of the three vectors of output: where its characters come from among the high
    // digits, among the low digits, and which are "%". -1 picks nothing.
    alignas(16) static constexpr signed char kFromHigh[3][16] = {
        {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
        {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
        {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1}};
    alignas(16) static constexpr signed char kFromLow[3][16] = {
        {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1},
        {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1},
        {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}};
    alignas(16) static constexpr char kPercent[3][16] = {
        {'%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%'},
        {0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0},
        {0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0, '%', 0, 0}};
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i fromHigh[3];
    __m128i fromLow[3];
    __m128i percent[3];
    for (int k = 0; k < 3; ++k) {
        fromHigh[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromHigh[k]));
        fromLow[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromLow[k]));
        percent[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPercent[k]));
    }
    std::size_t done = 0;
    for (; size - done >= 16; done += 16, out += 48) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
        const __m128i high =
            _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(block, 4), nibble));
        const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(block, nibble));
        for (int k = 0; k < 3; ++k) {
            const __m128i characters =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high, fromHigh[k]),
                                          _mm_shuffle_epi8(low, fromLow[k])),
                             percent[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), characters);
        }
    }
    return done;
}

bool canEscapeBlocks() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

// Where each character of the 192 that 64 bytes escape to comes from: character 64k + j of
// vector k belongs to byte (64k + j) / 3 and is its "%", its high digit or its low digit.
// Indices below 64 pick a high digit, from 64 a low one.
struct WidePlan {
    unsigned char index[3][64];
    std::uint64_t percent[3];
};

constexpr WidePlan makeWidePlan() {
    WidePlan plan{};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 64; ++j) {
            const int character = 64 * k + j;
            const int byte = character / 3;
            plan.index[k][j] = static_cast<unsigned char>(character % 3 == 2 ? 64 + byte : byte);
            if (character % 3 == 0) plan.percent[k] |= std::uint64_t{1} << j;
        }
    }
    return plan;
}

// Escapes 64 bytes at a time where the processor can pick bytes from two 512-bit vectors
// (AVX-512 VBMI); returns the number of bytes escaped.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] std::size_t escapeWideBlocks(
    const unsigned char* bytes, std::size_t size, char* out) {
    static constexpr WidePlan kPlan = makeWidePlan();
    const __m512i digits = _mm512_broadcast_i32x4(_mm_setr_epi8(
        '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'));
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i percent = _mm512_set1_epi8('%');
    __m512i index[3];
    for (int k = 0; k < 3; ++k) index[k] = _mm512_loadu_si512(kPlan.index[k]);
    std::size_t done = 0;
    for (; size - done >= 64; done += 64, out += 192) {
        const __m512i block = _mm512_loadu_si512(bytes + done);
        const __m512i high =
            _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble));
        const __m512i low = _mm512_shuffle_epi8(digits, _mm512_and_si512(block, nibble));
        for (int k = 0; k < 3; ++k) {
            const __m512i characters = _mm512_mask_mov_epi8(
                _mm512_permutex2var_epi8(high, index[k], low), kPlan.percent[k], percent);
            _mm512_storeu_si512(out + 64 * k, characters);
        }
    }
    return done;
}

bool canEscapeWideBlocks() {
    static const bool supported = __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi");
    return supported;
}
#else
std::size_t escapeWideBlocks(const unsigned char*, std::size_t, char*) {
    return 0;
}
bool canEscapeWideBlocks() {
    return false;
}
std::size_t escapeBlocks(const unsigned char*, std::size_t, char*) {
    return 0;
}
bool canEscapeBlocks() {
    return false;
}
#endif

// The position of the first NUL unit, or the size when there is none; eight units at a time
// where it can.
std::size_t firstNulUnit(const char16_t* units, std::size_t size) {
    std::size_t pos = 0;
#if defined(__SSE2__)
    for (; size - pos >= 8; pos += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + pos));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, _mm_setzero_si128())) != 0) break;
    }
#endif
    while (pos < size && units[pos] != u'\0') ++pos;
    return pos;
}

}  // namespace

Text EncodeKeyword(const Text& keyword) {
    const Text utf8 = TextToUtf8(keyword);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    Text encoded;
    encoded.reserve(3 * size);
    // The escapes are written to a block on the stack and appended from there: a string cannot
    // grow without first filling what it grows by, and the output is too large for the cache
    // to hide writing it twice. The block has a spare byte for the table's four-byte copies.
    constexpr std::size_t kBlock = 1024;
    char block[3 * kBlock + 1];
    const bool wideBlocks = canEscapeWideBlocks();
    const bool blocks = canEscapeBlocks();
    for (std::size_t start = 0; start < size; start += kBlock) {
        const std::size_t count = std::min(kBlock, size - start);
        std::size_t escaped = wideBlocks ? escapeWideBlocks(bytes + start, count, block) : 0;
        if (blocks) {
            escaped += escapeBlocks(bytes + start + escaped, count - escaped, block + 3 * escaped);
        }
        for (std::size_t i = escaped; i < count; ++i) {
            std::memcpy(block + 3 * i, kEscapes.text[bytes[start + i]], 4);
        }
        encoded.append(block, 3 * count);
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
    // Not filled first: the converting call writes every unit that the count said, and only
    // what it did not write is zeroed.
    const auto size = static_cast<std::size_t>(units);
    const auto buffer = std::make_unique_for_overwrite<char16_t[]>(size);
    const int written = MultiByteToWideChar(codePage, 0, text.c_str(), -1, buffer.get(), units);
    std::fill(buffer.get() + std::clamp(written, 0, units), buffer.get() + size, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        const auto* bytes = reinterpret_cast<const char*>(buffer.get());
        return std::string(bytes, bytes + 2 * size);
    } else {
        std::string wide(2 * size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            wide[2 * i] = static_cast<char>(buffer[i] & 0xFF);
            wide[2 * i + 1] = static_cast<char>(buffer[i] >> 8);
        }
        return wide;
    }
}

Text WideToText(const std::string& wide, unsigned codePage) {
    // An aligned copy of the units, and the text ends at the first NUL unit or with them.
    const std::size_t size = wide.size() / 2;
    const auto units = std::make_unique_for_overwrite<char16_t[]>(size);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(units.get(), wide.data(), 2 * size);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                             static_cast<unsigned char>(wide[2 * i + 1]) << 8);
        }
    }
    const std::size_t length = firstNulUnit(units.get(), size);
    if (length == 0 || length > INT_MAX) return {};
    // Counted in the converting code page and converted with exactly that room; the calls
    // fail rather than write less.
    const int bytes = WideCharToMultiByte(codePage, 0, units.get(), static_cast<int>(length),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    Text text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, units.get(), static_cast<int>(length), text.data(), bytes,
                        nullptr, nullptr);
    return text;
}
