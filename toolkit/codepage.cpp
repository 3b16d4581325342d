// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "toolkit/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The calls' UTF-16 is the platform's char16_t, which iconv names by its byte order.
static_assert(std::endian::native == std::endian::little, "char16_t is taken as UTF-16LE");

namespace {

bool known(unsigned codePage) {
    return codePage == CP_ACP || codePage == CP_GBK || codePage == CP_UTF8;
}

// What stands for input that cannot be converted, in each encoding.
constexpr std::string_view replacementUtf16 = "\xFD\xFF";
constexpr std::string_view euroUtf16 = "\xAC\x20";
constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view replacementGb18030 = "\x84\x31\xA4\x37";

// An iconv descriptor kept per thread for each direction, opened on first use: opening one
// costs more than converting a keyword, and a descriptor must not be shared between threads.
class Descriptor final {
public:
    Descriptor(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {}
    ~Descriptor() {
        if (m_descriptor != reinterpret_cast<iconv_t>(-1)) iconv_close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // (iconv_t)-1 when iconv has no such conversion.
    iconv_t get() const { return m_descriptor; }

private:
    iconv_t m_descriptor;
};

iconv_t descriptorFor(unsigned codePage, bool toUtf16) {
    if (codePage == CP_UTF8) {
        if (toUtf16) {
            thread_local const Descriptor fromUtf8("UTF-16LE", "UTF-8");
            return fromUtf8.get();
        }
        thread_local const Descriptor toUtf8("UTF-8", "UTF-16LE");
        return toUtf8.get();
    }
    if (toUtf16) {
        thread_local const Descriptor fromGb18030("UTF-16LE", "GB18030");
        return fromGb18030.get();
    }
    thread_local const Descriptor toGb18030("GB18030", "UTF-16LE");
    return toGb18030.get();
}

// What replaces the input iconv stopped at, and how many bytes of input it stands for.
struct Replacement {
    std::string_view bytes;
    std::size_t inputBytes = 0;
};

// One conversion and what it was made from. The calls come in pairs, a counting call and then a
// converting call with the same input, so each thread keeps its last conversion and the second
// call copies it instead of converting again.
struct Conversion {
    iconv_t descriptor = nullptr;
    std::string replacements;  // what stood for input that could not be converted
    std::string input;
    std::string output;  // the converted bytes are its first `size`; it only grows
    std::size_t size = 0;
    bool replaced = false;
};

// Converts all of the input with iconv, putting the replacement that `replace` gives where iconv
// cannot go on, unless `conversion` already holds this very conversion. False when iconv has no
// such conversion.
template <typename Replace>
bool convert(iconv_t descriptor, std::string_view input, std::string_view replacements,
             Conversion& conversion, Replace replace) {
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
    if (conversion.descriptor == descriptor && conversion.replacements == replacements &&
        conversion.input == input) {
        return true;
    }
    conversion.descriptor = nullptr;  // until it is whole
    conversion.size = 0;
    conversion.replaced = false;
    auto* in = const_cast<char*>(input.data());  // iconv only reads its input
    std::size_t inputBytes = input.size();
    while (inputBytes > 0) {
        // Room for the common case at once: no character grows to more than twice its bytes.
        const std::size_t wanted = conversion.size + 2 * inputBytes + 8;
        if (conversion.output.size() < wanted) conversion.output.resize(2 * wanted);
        char* out = conversion.output.data() + conversion.size;
        std::size_t room = conversion.output.size() - conversion.size;
        const bool done = iconv(descriptor, &in, &inputBytes, &out, &room) != std::size_t(-1);
        const int error = errno;
        conversion.size = static_cast<std::size_t>(out - conversion.output.data());
        if (done || error == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut off at the end.
        const Replacement replacement = replace(in, conversion.replaced);
        conversion.output.replace(conversion.size, replacement.bytes.size(), replacement.bytes);
        conversion.size += replacement.bytes.size();
        in += replacement.inputBytes;
        inputBytes -= replacement.inputBytes;
    }
    conversion.input.assign(input);
    conversion.replacements.assign(replacements);
    conversion.descriptor = descriptor;
    return true;
}

// The calls' result: the size of the conversion, or 0 when there is none or it does not fit.
int finish(const Conversion& conversion, char* output, std::size_t room) {
    if (conversion.size > INT_MAX) return 0;
    if (output != nullptr) {
        if (conversion.size > room) return 0;
        std::memcpy(output, conversion.output.data(), conversion.size);
    }
    return static_cast<int>(conversion.size);
}

thread_local Conversion lastConversion;

}  // namespace

int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* input, int inputLength,
                        char16_t* output, int outputUnits) {
    if (!known(codePage) || flags != 0 || input == nullptr || inputLength == 0 ||
        inputLength < -1 || outputUnits < 0 || (outputUnits > 0 && output == nullptr)) {
        return 0;
    }
    const std::size_t length =
        inputLength == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(inputLength);
    const bool gb18030 = codePage != CP_UTF8;
    // Each byte that begins no character reads as U+FFFD, and the next byte is read again; in
    // GB18030 the byte 0x80 alone is the euro sign, as in GBK.
    const auto replace = [gb18030](const char* at, bool&) {
        const bool euro = gb18030 && *at == '\x80';
        return Replacement{euro ? euroUtf16 : replacementUtf16, 1};
    };
    if (!convert(descriptorFor(codePage, true), {input, length}, {}, lastConversion, replace)) {
        return 0;
    }
    const int bytes =
        finish(lastConversion, outputUnits == 0 ? nullptr : reinterpret_cast<char*>(output),
               2 * static_cast<std::size_t>(outputUnits));
    return bytes / 2;
}

int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* input,
                        int inputLength, char* output, int outputBytes, const char* defaultChar,
                        bool* usedDefaultChar) {
    if (usedDefaultChar != nullptr) *usedDefaultChar = false;
    if (!known(codePage) || flags != 0 || input == nullptr || inputLength == 0 ||
        inputLength < -1 || outputBytes < 0 || (outputBytes > 0 && output == nullptr)) {
        return 0;
    }
    const std::size_t length = inputLength == -1 ? std::char_traits<char16_t>::length(input) + 1
                                                 : static_cast<std::size_t>(inputLength);
    const bool gb18030 = codePage != CP_UTF8;
    const std::string_view fallback = defaultChar != nullptr ? defaultChar : "?";
    // iconv stops at an unpaired surrogate, which becomes U+FFFD, and, in GB18030, at the few
    // private-use characters it cannot hold, which become the default character.
    const auto replace = [gb18030, fallback](const char* at, bool& replaced) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(at[0]) |
                                                static_cast<unsigned char>(at[1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return Replacement{gb18030 ? replacementGb18030 : replacementUtf8, 2};
        }
        replaced = true;
        return Replacement{fallback, 2};
    };
    const std::string_view units(reinterpret_cast<const char*>(input), 2 * length);
    if (!convert(descriptorFor(codePage, false), units, gb18030 ? fallback : std::string_view(),
                 lastConversion, replace)) {
        return 0;
    }
    const int bytes = finish(lastConversion, outputBytes == 0 ? nullptr : output,
                             static_cast<std::size_t>(outputBytes));
    if (bytes > 0 && usedDefaultChar != nullptr) *usedDefaultChar = lastConversion.replaced;
    return bytes;
}
