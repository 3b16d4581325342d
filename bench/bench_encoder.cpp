// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// EncodeKeyword (Qt's UTF-8 encoder and percent-encoding) beside the shortest hand-written road
// to the same bytes: the text's UTF-8 form from Qt, then a 256-entry table of escapes. main()
// checks that both give the same bytes before anything is timed. The *_complexity rows fit the
// time to the keyword's length.

#include "query/query.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

QString hanText(qsizetype characters) {
    QString text;
    for (qsizetype i = 0; i < characters; ++i) text += QChar(char16_t(0x4E00 + i % 0x5000));
    return text;
}

QString mixedText(qsizetype characters) {
    QString text;
    for (qsizetype i = 0; i < characters; ++i) {
        text += i % 3 == 0 ? QChar(char16_t(0x4E00 + i % 0x5000)) : QChar(char16_t('a' + i % 26));
    }
    return text;
}

QString asciiText(qsizetype characters) {
    QString text;
    for (qsizetype i = 0; i < characters; ++i) text += QChar(char16_t('0' + i % 75));
    return text;
}

QByteArray tableEncode(QStringView keyword) {
    static const auto escapes = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<std::array<char, 3>, 256> table{};
        for (std::size_t b = 0; b < table.size(); ++b)
            table[b] = {'%', digits[b >> 4], digits[b & 15]};
        return table;
    }();
    const qsizetype end = keyword.indexOf(QChar(u'\0'));
    const QByteArray utf8 = (end < 0 ? keyword : keyword.first(end)).toUtf8();
    QByteArray encoded(3 * utf8.size(), Qt::Uninitialized);
    char* out = encoded.data();
    for (const char byte : utf8) {
        std::memcpy(out, escapes[static_cast<unsigned char>(byte)].data(), 3);
        out += 3;
    }
    return encoded;
}

using Maker = QString (*)(qsizetype);

template <QByteArray (*Encode)(QStringView)>
void encodeSized(benchmark::State& state, Maker make) {
    const QString keyword = make(state.range(0));
    for (auto _ : state) {
        QByteArray encoded = Encode(keyword);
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
        for (const qsizetype length : {4, 1000, 100000}) {
            const QString keyword = kind.make(length);
            if (tableEncode(keyword) != EncodeKeyword(keyword)) {
                std::fprintf(stderr, "the reference differs for %s/%lld\n", kind.name,
                             static_cast<long long>(length));
                return EXIT_FAILURE;
            }
        }
    }
    for (const auto& kind : kinds) {
        using Benchmark = void (*)(benchmark::State&, Maker);
        const std::pair<const char*, Benchmark> runs[] = {
            {"EncodeKeyword/", encodeSized<EncodeKeyword>},
            {"EscapeTable/", encodeSized<tableEncode>}};
        for (const auto& [name, encode] : runs) {
            benchmark::RegisterBenchmark((std::string(name) + kind.name).c_str(), encode, kind.make)
                ->Arg(4)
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
