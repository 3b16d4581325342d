// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

// Output buffers are filled with this before a call, so any unit still equal to it afterwards
// shows that the call did not write there. On the byte side, '#' does the same job.
constexpr char16_t sentinel = u'#';

// Converts with a counting call and then a converting call of exactly the counted size.
std::u16string decode(unsigned codePage, const std::string& bytes) {
    // The counting call (null output, size 0) returns the units needed. A result of 0 or less
    // gives an empty string and skips the second call, so a failed conversion shows up as an empty
    // result. Example: "a\0b"s has length 3 and counts 3 units.
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    // The clamp matters because a negative int passed as the string's size would become a huge
    // unsigned count.
    std::u16string wide(units > 0 ? units : 0, sentinel);
    if (units > 0) {
        // The expectation sits inside the helper, so a disagreement between the counting and
        // converting calls is reported in whichever test called decode.
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units),
                  units);
    }
    return wide;
}

std::string encode(unsigned codePage, const std::u16string& wide) {
    const int length = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? bytes : 0, '#');
    if (bytes > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), bytes, nullptr,
                                      nullptr),
                  bytes);
    }
    return text;
}

// Each case is one conversion known in both directions. The name labels failures through
// SCOPED_TRACE.
struct ConversionCase {
    const char* name;
    unsigned codePage;
    std::string bytes;
    std::u16string units;
};

// Each holds no NUL, so it also works as a terminated string.
const ConversionCase conversions[] = {
    {"gbkHan", CP_GBK, "\xBA\xE9\xBB\xC4\xD6\xAE\xC1\xA6", u"洪荒之力"},
    {"ansiIsGbk", CP_ACP, "\xBA\xE9\xBB\xC4\xD6\xAE\xC1\xA6", u"洪荒之力"},
    {"gbkAscii", CP_GBK, "A1 b", u"A1 b"},
    {"gb18030Emoji", CP_GBK, "\x94\x39\xFC\x36", u"\U0001F600"},
    {"gb18030ExtensionB", CP_GBK, "\x95\x32\x82\x36", u"\U00020000"},
    {"gb18030FourByteBasicPlane", CP_GBK, "\x81\x30\x81\x30", u"\u0080"},
    {"utf8Han", CP_UTF8, "\xE6\xB4\xAA\xE8\x8D\x92", u"洪荒"},
    {"utf8Emoji", CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
};

// For each case this checks three things. A call with a real buffer but size 0 only counts and
// writes nothing. The converting call fills exactly the counted units and nothing past them. With
// length -1 the count includes the terminator. Example gbkHan: 8 bytes give 4 units, or 5 with -1.
TEST(MultiByteToWideChar, countingCall_givesTheSizeTheConvertingCallWrites) {
    for (const auto& c : conversions) {
        SCOPED_TRACE(c.name);
        const int units = static_cast<int>(c.units.size());
        const int length = static_cast<int>(c.bytes.size());
        // The two units beyond the expected size are there to catch a write past the given size.
        std::u16string out(units + 2, sentinel);

        // A non-null buffer with size 0 shows that size 0 alone selects counting, not a null
        // pointer.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.data(), length, out.data(), 0), units);
        EXPECT_EQ(out, std::u16string(units + 2, sentinel)) << "the counting call wrote";
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.data(), length, out.data(), units),
                  units);
        EXPECT_EQ(out.substr(0, units), c.units);
        EXPECT_EQ(out.substr(units), std::u16string(2, sentinel)) << "wrote past the size";

        // With length -1 the terminator is counted and converted too.
        out.assign(units + 2, sentinel);
        // c_str() supplies the terminator that length -1 reads up to. This relies on the cases
        // holding no NUL.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, nullptr, 0), units + 1);
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, out.data(), units + 1),
                  units + 1);
        EXPECT_EQ(out.substr(0, units + 1), c.units + u'\0');
    }
}

// These are the same checks in the encoding direction, with '#' as the filler. Example
// gb18030Emoji: 2 units give 4 bytes, or 5 with the terminator.
TEST(WideCharToMultiByte, countingCall_givesTheSizeTheConvertingCallWrites) {
    for (const auto& c : conversions) {
        SCOPED_TRACE(c.name);
        const int bytes = static_cast<int>(c.bytes.size());
        const int length = static_cast<int>(c.units.size());
        std::string out(bytes + 2, '#');

        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.units.data(), length, out.data(), 0, nullptr,
                                      nullptr),
                  bytes);
        EXPECT_EQ(out, std::string(bytes + 2, '#')) << "the counting call wrote";
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.units.data(), length, out.data(), bytes,
                                      nullptr, nullptr),
                  bytes);
        EXPECT_EQ(out.substr(0, bytes), c.bytes);
        // These are the two spare bytes after the counted size.
        EXPECT_EQ(out.substr(bytes), "##") << "wrote past the size";

        out.assign(bytes + 2, '#');
        EXPECT_EQ(
            WideCharToMultiByte(c.codePage, 0, c.units.c_str(), -1, nullptr, 0, nullptr, nullptr),
            bytes + 1);
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.units.c_str(), -1, out.data(), bytes + 1,
                                      nullptr, nullptr),
                  bytes + 1);
        EXPECT_EQ(out.substr(0, bytes + 1), c.bytes + '\0');
    }
}

TEST(CodePageConversion, outputOneShort_fails) {
    for (const auto& c : conversions) {
        // With one unit, one short would be the counting call.
        if (c.units.size() < 2) continue;
        SCOPED_TRACE(c.name);
        // The last character must not be cut: half a surrogate pair or of a byte sequence.
        std::u16string units(c.units.size(), sentinel);
        // Example gb18030Emoji: 2 units with room for 1, so only half of the pair would fit, and
        // the whole call must return 0 rather than a partial result.
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                units.data(), static_cast<int>(c.units.size()) - 1),
            0);
        // Example utf8Han: 6 bytes with room for 5 would cut the second character's sequence, so
        // the call must return 0.
        std::string bytes(c.bytes.size(), '#');
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.units.data(),
                                      static_cast<int>(c.units.size()), bytes.data(),
                                      static_cast<int>(c.bytes.size()) - 1, nullptr, nullptr),
                  0);
    }
}

// With an explicit length, a NUL inside the input converts like any other character, and no
// terminator is added to the output.
TEST(CodePageConversion, explicitLength_convertsEmbeddedNulAndAddsNoTerminator) {
    EXPECT_EQ(decode(CP_GBK, "a\0\xBA\xE9"s), u"a\0洪"s);
    EXPECT_EQ(decode(CP_UTF8, "a\0b"s), u"a\0b"s);
    EXPECT_EQ(encode(CP_GBK, u"a\0洪"s), "a\0\xBA\xE9"s);
    EXPECT_EQ(encode(CP_UTF8, u"a\0b"s), "a\0b"s);
    // Long enough for the conversions' widest steps, with NULs at every place in them.
    std::string bytes;
    std::u16string units;
    std::string utf8;
    // The cycle of three pieces puts a NUL before, after and between multibyte characters. Over 70
    // pieces that is 24, 23 and 23 of the three kinds, 140 units in all.
    for (int i = 0; i < 70; ++i) {
        bytes += i % 3 == 0 ? "\0\xBA\xE9"s : i % 3 == 1 ? "a\0"s : "\xBB\xC4\0"s;
        units += i % 3 == 0 ? u"\0洪"s : i % 3 == 1 ? u"a\0"s : u"荒\0"s;
        utf8 += i % 3 == 0 ? "\0\xE6\xB4\xAA"s : i % 3 == 1 ? "a\0"s : "\xE8\x8D\x92\0"s;
    }
    EXPECT_TRUE(decode(CP_GBK, bytes) == units);
    EXPECT_EQ(encode(CP_UTF8, units), utf8);
    EXPECT_TRUE(decode(CP_UTF8, utf8) == units);
}

// Every case must make both functions return 0. nullInput and nullOutput swap the local buffers
// for nullptr. The other fields go into the calls unchanged.
TEST(CodePageConversion, invalidArguments_fail) {
    char16_t units[8] = {};
    char bytes[8] = {};
    const struct {
        const char* name;
        unsigned codePage;
        std::uint32_t flags;
        bool nullInput;
        int inputLength;
        bool nullOutput;
        int outputSize;
    } cases[] = {
        {"unknownCodePage", 1252, 0, false, -1, false, 8},
        {"flags", CP_GBK, 8, false, -1, false, 8},
        {"nullInput", CP_GBK, 0, true, -1, false, 8},
        {"zeroLength", CP_GBK, 0, false, 0, false, 8},
        {"lengthBelowMinusOne", CP_UTF8, 0, false, -2, false, 8},
        {"negativeOutputSize", CP_UTF8, 0, false, -1, false, -1},
        {"nullOutputWithSize", CP_UTF8, 0, false, -1, true, 8},
    };
    // Both directions get the same arguments, with input "ab" or u"ab".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.nullInput ? nullptr : "ab",
                                      c.inputLength, c.nullOutput ? nullptr : units, c.outputSize),
                  0);
        EXPECT_EQ(
            WideCharToMultiByte(c.codePage, c.flags, c.nullInput ? nullptr : u"ab", c.inputLength,
                                c.nullOutput ? nullptr : bytes, c.outputSize, nullptr, nullptr),
            0);
    }
}

// A byte that cannot start or continue a valid sequence becomes one U+FFFD. The byte after a bad
// lead is read again as a new start. In asciiTrailIsReadAgain, the lead byte alone is replaced and
// " b" survives. In truncatedFourByte, only the lead byte is replaced, so the '0' after it
// reappears. euroByte is the one single high byte that maps to a character.
TEST(MultiByteToWideChar, invalidGb18030_becomesReplacementCharacterPerByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"euroByte", "\x80", u"€"},
        {"byteFF", "\xFF", u"\uFFFD"},
        {"leadByteAtEnd", "a\x81", u"a\uFFFD"},
        {"asciiTrailIsReadAgain", "\x81 b", u"\uFFFD b"},
        {"trailFF", "\x81\xFF", u"\uFFFD\uFFFD"},
        {"truncatedFourByte", "\x81\x30\x81", u"\uFFFD0\uFFFD"},
        {"unassignedFourByte", "\x84\x31\xA5\x30", u"\uFFFD1\uFFFD0"},
        {"pastLastCodePoint", "\xFE\x39\xFE\x39", u"\uFFFD9\uFFFD9"},
        {"validAfterInvalid", "\xFF\xBA\xE9\x80", u"\uFFFD洪€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // decode runs both the counting and the converting call, so each case also checks that the
        // count matches what is written.
        EXPECT_EQ(decode(CP_GBK, c.bytes), c.units);
    }
}

// Overlong forms, encoded surrogates and sequences beyond U+10FFFF are all rejected byte by byte,
// one U+FFFD per byte. lastCodePoint shows the top of the range still decodes, into a surrogate
// pair.
TEST(MultiByteToWideChar, illFormedUtf8_becomesReplacementCharacterPerByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"loneContinuation", "\x80", u"\uFFFD"},
        {"overlong", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"overlongThreeByte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncatedAtEnd", "\xE6\xB4", u"\uFFFD\uFFFD"},
        {"truncatedBeforeAscii",
         "\xE6\xB4"
         "A",
         u"\uFFFD\uFFFDA"},
        {"validAfterInvalid", "\xFF\xE6\xB4\xAA", u"\uFFFD洪"},
        {"pastLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"byteF5", "\xF5", u"\uFFFD"},
        {"lastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(CP_UTF8, c.bytes), c.units);
    }
}

// An unpaired surrogate encodes as the replacement character in both code pages, using the bytes
// listed per case. In twoHighsThenLow, the first high surrogate is unpaired, and the second pairs
// with the low to form one four-byte character.
TEST(WideCharToMultiByte, unpairedSurrogates_becomeReplacementCharacter) {
    const struct {
        const char* name;
        std::u16string units;
        std::string utf8;
        std::string gb18030;
    } cases[] = {
        {"highBeforeAscii",
         u"\xD83D"
         u"a",
         "\xEF\xBF\xBD"
         "a",
         "\x84\x31\xA4\x37"
         "a"},
        {"highAtEnd", u"a\xD83D", "a\xEF\xBF\xBD", "a\x84\x31\xA4\x37"},
        {"lowAlone", u"\xDE00", "\xEF\xBF\xBD", "\x84\x31\xA4\x37"},
        {"pairReversed", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD",
         "\x84\x31\xA4\x37\x84\x31\xA4\x37"},
        {"twoHighsThenLow", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
         "\x84\x31\xA4\x37\x94\x39\xFC\x36"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(CP_UTF8, c.units), c.utf8);
        EXPECT_EQ(encode(CP_GBK, c.units), c.gb18030);
    }
}

// A character that GB18030 cannot hold is written as the default character and sets the used flag.
// The 5 counts 'a', one default byte, two bytes for 洪, and the terminator.
TEST(WideCharToMultiByte, characterGb18030CannotHold_becomesDefaultCharacter) {
    // U+E78D is one of the private-use code points that GB18030-2022 moved to a standard one.
    const std::u16string units = u"a\uE78D洪";
    char out[16] = {};
    bool used = false;
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, units.c_str(), -1, out, sizeof out, nullptr, &used),
              5);
    EXPECT_STREQ(out, "a?\xBA\xE9");
    EXPECT_TRUE(used);

    // A caller-given default replaces '?' byte for byte.
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, units.c_str(), -1, out, sizeof out, "*", &used), 5);
    EXPECT_STREQ(out, "a*\xBA\xE9");
    EXPECT_TRUE(used);

    // The 4 is 'a', two bytes and the terminator. With nothing defaulted, the flag comes back
    // false.
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"a洪", -1, out, sizeof out, "*", &used), 4);
    EXPECT_FALSE(used);

    // The flag is set to true first, to show the call clears it. UTF-8 can hold every character: 1
    // + 3 + 3 + 1 terminator = 8 bytes.
    used = true;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, units.c_str(), -1, out, sizeof out, nullptr, &used),
              8);
    EXPECT_FALSE(used);
}

// Runs of one kind of character go through the conversions many at a time, mixed ones one at a
// time; a long text must convert exactly as its characters do one by one, and the buffer size
// must hold wherever a run ends.
TEST(CodePageConversion, longTexts_convertAsTheirCharactersDoOneByOne) {
    const struct {
        std::string gb18030;
        std::u16string units;
    } pieces[] = {
        {"a", u"a"},
        {"\x7F", u"\x7F"},
        {"\xBA\xE9", u"洪"},
        {"\xFE\xFE", u"\uE4C5"},              // the last two-byte character, private use
        {"\x81\x40", u"丂"},                  // a second byte below 0x80
        {"\x94\x39\xFC\x36", u"\U0001F600"},  // four bytes, a surrogate pair
        {"\x81\x30\x81\x30", u"\u0080"},      // four bytes, one unit
        {"\x80", u"€"},
        {"\xFF", u"\uFFFD"},
    };
    // Long runs of each kind, short runs of each, and random mixes; a fixed sequence.
    std::uint32_t seed = 2026;
    // This is a linear congruential step with a fixed seed, so every run builds the same 300
    // texts. Shifting by 8 drops the weakest low bits.
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int text = 0; text < 300; ++text) {
        SCOPED_TRACE("text " + std::to_string(text));
        std::string bytes;
        std::u16string units;
        // Texts 0–99 draw one kind of piece (long runs), 100–199 draw three neighbouring kinds,
        // and 200–299 draw any of the nine. first picks where those kinds start in pieces,
        // wrapping with %.
        const auto kinds = static_cast<std::uint32_t>(text < 100 ? 1 : text < 200 ? 3 : 9);
        const std::uint32_t first = next(std::size(pieces));
        // Up to 119 pieces. A length of 0 gives an empty text, which is skipped below because a
        // zero length is refused.
        const std::uint32_t length = next(120);
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto& piece = pieces[(first + next(kinds)) % std::size(pieces)];
            bytes += piece.gb18030;
            units += piece.units;
        }
        if (units.empty()) continue;
        EXPECT_TRUE(decode(CP_GBK, bytes) == units);
        // Appending '\0' to the bytes converts the terminator as an ordinary character under an
        // explicit length.
        const std::u16string terminated = decode(CP_GBK, bytes + '\0');
        EXPECT_TRUE(terminated == units + u'\0');

        const int size = static_cast<int>(units.size());
        std::u16string shortUnits(units.size(), sentinel);
        // One unit short must fail outright and leave the last sentinel untouched.
        EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, bytes.data(), static_cast<int>(bytes.size()),
                                      shortUnits.data(), size - 1),
                  0);
        EXPECT_EQ(shortUnits.back(), sentinel) << "wrote past the size";

        // UTF-8 the other way, from the same units; the UTF-8 of each piece by itself is known
        // from the small cases.
        std::string utf8;
        // The expected UTF-8 is built piece by piece. A high surrogate takes the following low
        // with it, so each pair is encoded as one character.
        for (std::size_t i = 0; i < units.size();) {
            const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF;
            utf8 += encode(CP_UTF8, units.substr(i, pair ? 2 : 1));
            i += pair ? 2 : 1;
        }
        EXPECT_EQ(encode(CP_UTF8, units), utf8);
        std::string shortBytes(utf8.size(), '#');
        // The same one-short check runs on the UTF-8 side, against the piecewise length.
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, units.data(), size, shortBytes.data(),
                                      static_cast<int>(utf8.size()) - 1, nullptr, nullptr),
                  0);
        EXPECT_EQ(shortBytes.back(), '#') << "wrote past the size";
        EXPECT_TRUE(decode(CP_UTF8, utf8) == units);
    }
}

// Every code point in one text, so the conversions also cross their internal chunks at every
// kind of character.
std::u16string everyCodePoint() {
    // The loop starts at 1, so the text holds no NUL, and it skips the surrogate range. Characters
    // above U+FFFF are split into a pair. Example U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and
    // 0xF600 & 0x3FF = 0x200 gives 0xDE00.
    std::u16string units;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

TEST(CodePageConversion, everyCodePoint_roundTripsThroughUtf8) {
    const std::u16string units = everyCodePoint();
    // Every code point must survive the trip to UTF-8 and back unchanged.
    EXPECT_TRUE(decode(CP_UTF8, encode(CP_UTF8, units)) == units);
}

// The private-use code points whose GB18030 bytes GB18030-2022 gave to standard characters: iconv
// decodes those bytes to the standard ones, so these cannot be written and take the default.
TEST(CodePageConversion, everyCodePoint_roundTripsThroughGb18030ButTwentyFourPrivateUseOnes) {
    // These are listed in code-point order, which is the order the loop below collects them.
    const std::u16string defaultedExpected =
        u"\uE78D\uE78E\uE78F\uE790\uE791\uE792\uE793\uE794\uE795\uE796\uE816\uE817"
        u"\uE818\uE81E\uE826\uE82B\uE82C\uE831\uE832\uE83B\uE843\uE854\uE855\uE864";
    const std::u16string units = everyCodePoint();
    const std::u16string back = decode(CP_GBK, encode(CP_GBK, units));
    // The loop indexes back at each position of units, so a length mismatch stops the test here.
    ASSERT_EQ(back.size(), units.size());
    std::u16string defaulted;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (back[i] == units[i]) continue;
        defaulted += units[i];
        // Every difference must be the default '?', not some other character.
        EXPECT_EQ(back[i], u'?') << "at U+" << std::hex << static_cast<unsigned>(units[i]);
    }
    EXPECT_TRUE(defaulted == defaultedExpected) << "defaulted " << defaulted.size();
}

// Four threads each run 2000 round trips at once. Each thread counts its mismatches in its own
// slot, so no counter is written by two threads. n should be 6 units (four plus a pair) and m
// should be 12 bytes.
TEST(CodePageConversion, threadsConvertIndependently) {
    const std::string gbk = "\xBA\xE9\xBB\xC4\xD6\xAE\xC1\xA6\x94\x39\xFC\x36";
    const std::u16string expected = u"洪荒之力\U0001F600";
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                char16_t units[8];
                char bytes[16];
                const int n = MultiByteToWideChar(CP_GBK, 0, gbk.data(),
                                                  static_cast<int>(gbk.size()), units, 8);
                const int m = WideCharToMultiByte(CP_GBK, 0, units, n, bytes, 16, nullptr, nullptr);
                if (std::u16string(units, n) != expected || std::string(bytes, m) != gbk) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
