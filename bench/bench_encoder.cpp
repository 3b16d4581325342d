// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// EncodeKeyword beside the shortest way to the same bytes with glibc alone: one iconv call from
// GB18030 to UTF-8 and a table of escapes. The reference is meant for keywords whose bytes are all
// valid GB18030 (it stops at the first invalid one), and main() checks that both give the same
// bytes before anything is timed. The *_complexity rows fit the time to the keyword's length.

#include "query/encoder.h"

#include <iconv.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// "洪荒之力", the keyword the window opens with.
const Text initialKeyword = "\xBA\xE9\xBB\xC4\xD6\xAE\xC1\xA6";

// The i-th of a run of two-byte characters spread over the common range of code page 936.
void appendHan(Text& text, std::size_t i) {
    text += static_cast<char>(0xB0 + i % 0x28);
    text += static_cast<char>(0xA1 + (i * 7) % 0x5E);
}

Text hanText(std::size_t characters) {
    Text text;
    for (std::size_t i = 0; i < characters; ++i) appendHan(text, i);
    return text;
}

// Han characters with one four-byte character (an emoji, a surrogate pair) in twenty.
Text mixedText(std::size_t characters) {
    Text text;
    for (std::size_t i = 0; i < characters; ++i) {
        if (i % 20 == 19) {
            text += "\x94\x39\xFC\x36";
        } else {
            appendHan(text, i);
        }
    }
    return text;
}

Text asciiText(std::size_t characters) {
    static const char letters[] = "Talvimer2026abcdefghijklmnopqrstuvwxyz";
    Text text;
    for (std::size_t i = 0; i < characters; ++i) text += letters[i % (sizeof letters - 1)];
    return text;
}

constexpr auto escapes = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 3>, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = {'%', digits[byte >> 4], digits[byte & 0xF]};
    }
    return table;
}();

// One iconv call, GB18030 to UTF-8, into a buffer that always has room (a character grows to at
// most twice its bytes), then the escapes.
Text referenceEncode(const Text& keyword) {
    static const iconv_t descriptor = iconv_open("UTF-8", "GB18030");
    std::string utf8(2 * keyword.size(), '\0');
    char* in = const_cast<char*>(keyword.data());
    std::size_t inBytes = keyword.size();
    char* out = utf8.data();
    std::size_t room = utf8.size();
    iconv(descriptor, &in, &inBytes, &out, &room);
    utf8.resize(utf8.size() - room);
    Text encoded(3 * utf8.size(), '\0');
    char* escaped = encoded.data();
    for (const char byte : utf8) {
        std::memcpy(escaped, escapes[static_cast<unsigned char>(byte)].data(), 3);
        escaped += 3;
    }
    return encoded;
}

using Maker = Text (*)(std::size_t);

template <Text (*Encode)(const Text&)>
void encodeOne(benchmark::State& state, Text keyword) {
    for (auto _ : state) {
        Text encoded = Encode(keyword);
        benchmark::DoNotOptimize(encoded.data());
    }
}

template <Text (*Encode)(const Text&)>
void encodeSized(benchmark::State& state, Maker make) {
    const Text keyword = make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Text encoded = Encode(keyword);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Maker make;
    } kinds[] = {{"han", hanText}, {"mixed", mixedText}, {"ascii", asciiText}};
    // The reference must do the same job, or the comparison says nothing.
    for (const auto& kind : kinds) {
        for (const std::size_t length : {4, 1000, 100000}) {
            const Text keyword = kind.make(length);
            if (referenceEncode(keyword) != EncodeKeyword(keyword)) {
                std::fprintf(stderr, "the reference differs for %s/%zu\n", kind.name, length);
                return EXIT_FAILURE;
            }
        }
    }
    benchmark::RegisterBenchmark("EncodeKeyword/initial", encodeOne<EncodeKeyword>, initialKeyword);
    benchmark::RegisterBenchmark("IconvReference/initial", encodeOne<referenceEncode>,
                                 initialKeyword);
    for (const auto& kind : kinds) {
        using Benchmark = void (*)(benchmark::State&, Maker);
        const std::pair<const char*, Benchmark> runs[] = {
            {"EncodeKeyword/", encodeSized<EncodeKeyword>},
            {"IconvReference/", encodeSized<referenceEncode>}};
        for (const auto& [name, encode] : runs) {
            benchmark::RegisterBenchmark((std::string(name) + kind.name).c_str(), encode, kind.make)
                ->RangeMultiplier(10)
                ->Range(1000, 100000)
                ->Unit(benchmark::kMicrosecond)
                ->Complexity(benchmark::oN);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
