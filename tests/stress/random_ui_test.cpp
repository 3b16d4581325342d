// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// A long random walk over the real window, as a user with odd habits might take it: typing,
// pasting strange text, pressing buttons, resizing to extremes, minimising and re-activating.
// After every press both views must have asked the stand-in for exactly the URLs of the keyword
// box's text of that moment, worked out here without the program's own encoder.
//
// The walk is the same for the same seed; TALVIMER_STRESS_SEED=<number> picks another one and
// every failure names the seed and the step.
#include "common/window_fixture.h"
#include "query/query.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t defaultSeed = 20260611;
constexpr int stepLimit = 1000;
// A 100,000-character keyword makes every later key press and press costly, so only a few.
constexpr int longPastes = 4;
constexpr qsizetype longLength = 100'000;
// A hang detector for the whole walk, far above what it needs; the walk stops there.
constexpr qint64 walkBudgetMs = 240'000;

// Code points the program is to read from the box's text: a lone surrogate stands for U+FFFD
// and the first NUL ends the keyword.
std::u32string codePointsOf(const QString& text) {
    std::u32string points;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        char32_t point = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(unit, text[++i].unicode());
        } else if (QChar::isSurrogate(unit)) {
            point = 0xFFFD;
        }
        if (point == 0) break;
        points.push_back(point);
    }
    return points;
}

void AppendUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string percentEscaped(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(3 * bytes.size());
    for (const unsigned char byte : bytes) {
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// What one press must send for the keyword box's text: its UTF-8 form, every byte escaped.
std::string expectedFor(const QString& text) {
    std::string utf8;
    for (const char32_t point : codePointsOf(text)) AppendUtf8(point, utf8);
    return percentEscaped(utf8);
}

// Whether the stand-in has seen a request for a list or statistics page.
bool anyQuerySeen() {
    for (const auto& request : Service().requests()) {
        if (request.target.find("sbcxList") != std::string::npos) return true;
    }
    return false;
}

QString fromCodePoints(std::initializer_list<char32_t> points) {
    QString text;
    for (const char32_t point : points) {
        if (point >= 0xD800 && point <= 0xDFFF) {
            text += QChar(static_cast<char16_t>(point));  // a lone surrogate on purpose
        } else {
            text += QString::fromUcs4(&point, 1);
        }
    }
    return text;
}

// Pieces of odd text, each named for what it tries.
struct Piece {
    const char* what;
    QString text;
};

std::vector<Piece> oddPieces() {
    return {
        {"control characters",
         fromCodePoints({0x01, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B, 0x1F, 0x7F, 0x85, 0x9F})},
        {"invisible format characters",
         fromCodePoints({0x200B, 0x200D, 0x2060, 0xFEFF, 0x00AD, 0xFFFE, 0xFFFF})},
        {"right-to-left text", QString::fromUtf8("שָׁלוֹם עולם مرحبا بالعالم ١٢٣")},
        {"bidirectional overrides", fromCodePoints({0x202E, 'a', 'b', 0x202C, 0x2067, 0x05D0,
                                                    0x2069, 0x200F, 0x061C, '1', 0x200E})},
        {"lone high surrogate", fromCodePoints({'a', 0xD800, 'b'})},
        {"lone low surrogate", fromCodePoints({0xDC00, 'z'})},
        {"surrogates in reverse order", fromCodePoints({0xDE00, 0xD83D})},
        {"high surrogate at the end", fromCodePoints({'x', 0xD83D})},
        {"emoji", QString::fromUtf8("😀👍🏽🇨🇳❤️")},
        {"emoji joined by ZWJ", QString::fromUtf8("👨‍👩‍👧‍👦🏳️‍🌈")},
        {"CJK extension B and beyond",
         fromCodePoints({0x20000, 0x20001, 0x2A6A5, 0x29E3D, 0x2A700, 0x2B740, 0x2B820, 0x30000})},
        {"NUL inside", fromCodePoints({'a', 'b', 0, 'c', 'd'})},
        {"NUL first", fromCodePoints({0, 0x6D2A})},
        {"the initial keyword", QString::fromUtf8("洪荒之力")},
        {"GBK two-byte characters", QString::fromUtf8("苹果é€〇ＡＢＣ・～")},
        {"other scripts", QString::fromUtf8("かなカナ한국어Ελληνικάкириллица")},
        {"combining marks", QString::fromUtf8("e\u0301a\u0308\u0336\u20DD")},
        {"private use and the 2022 remappings",
         fromCodePoints({0xE000, 0xE5E5, 0xE78D, 0xE7C7, 0xE81E, 0xE864, 0x9FB4, 0xFE10, 0xF8FF})},
        {"highest code points", fromCodePoints({0xFFFD, 0x10000, 0x10FFFD, 0x10FFFF})},
        {"percent escapes and URL syntax", QStringLiteral("%41%zz&k=#?/ +\"<>\\")},
    };
}

struct Button {
    const char* name;
    QueryKind kind;
};
constexpr std::array<Button, 5> queryButtons = {{
    {identicalButtonName, QueryKind::Identical},
    {similarButtonName, QueryKind::Similar},
    {registrationButtonName, QueryKind::RegistrationNumber},
    {applicantButtonName, QueryKind::Applicant},
    {agencyButtonName, QueryKind::Agency},
}};

// Whether a click in the middle of the button lands on it, as QPushButton itself decides: at
// the window's smallest sizes the layout leaves a button too small to be hit.
bool takesClicks(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect bevel =
        button->style()->subElementRect(QStyle::SE_PushButtonBevel, &option, button);
    return bevel.contains(button->rect().center());
}

std::optional<std::uint64_t> seedFromEnvironment() {
    const char* text = std::getenv("TALVIMER_STRESS_SEED");
    if (!text || !*text) return defaultSeed;
    char* end = nullptr;
    const std::uint64_t seed = std::strtoull(text, &end, 0);
    if (*end != '\0') return std::nullopt;
    return seed;
}

class RandomWalkTest : public MainWindowTest {
protected:
    std::size_t below(std::size_t count) { return static_cast<std::size_t>(m_random() % count); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    QString oddText() {
        QString text;
        const std::size_t pieces = 1 + below(3);
        for (std::size_t i = 0; i < pieces; ++i) text += m_pieces[below(m_pieces.size())].text;
        return text;
    }

    QString longText() {
        QString text;
        text.reserve(longLength + 64);
        while (text.size() < longLength) {
            text += chance(30) ? m_pieces[below(m_pieces.size())].text
                               : QString::fromUtf8("洪荒之力abc 123 苹果");
        }
        text.truncate(longLength);  // may leave a lone high surrogate at the end
        return text;
    }

    QString typedText() {
        std::string text(1 + below(12), ' ');
        for (char& c : text) c = static_cast<char>(0x20 + below(0x7F - 0x20));
        return QString::fromLatin1(text);
    }

    // Clicks one of the five buttons and checks what both views asked the stand-in for; says
    // what it did.
    std::string pressButton() {
        const Button& button = queryButtons[below(queryButtons.size())];
        auto* pushButton = control<QPushButton>(button.name);
        const QString text = m_keywordBox->text();
        const bool lands = takesClicks(pushButton);
        Service().clear();
        QTest::mouseClick(pushButton, Qt::LeftButton);
        if (!lands) {
            ++m_missedPresses;
            RunFor(std::chrono::milliseconds(200));
            EXPECT_FALSE(anyQuerySeen()) << "a click beside the button sent a query\n"
                                         << SeenRequests();
            return std::string("click beside the too small ") + button.name;
        }
        ++m_presses;
        const QByteArray keyword = QByteArray::fromStdString(expectedFor(text));
        const std::string list =
            BuildRequestUrl(button.kind, QueryPage::List, keyword).toStdString();
        const std::string statistics =
            OnTheWire(BuildRequestUrl(button.kind, QueryPage::Statistics, keyword).toStdString());
        EXPECT_TRUE(Requested(list)) << "list URL not sent: " << list.substr(0, 300) << "\n"
                                     << SeenRequests();
        EXPECT_TRUE(Requested(statistics))
            << "statistics URL not sent: " << statistics.substr(0, 300) << "\n"
            << SeenRequests();
        EXPECT_TRUE(PagesShown(window)) << "the views never finished loading";
        return std::string("press ") + button.name + " with " + std::to_string(text.size()) +
               " UTF-16 units";
    }

    std::string paste() {
        QString text;
        std::string what;
        if (m_longPastes < longPastes && chance(5)) {
            ++m_longPastes;
            text = longText();
            what = "100,000 characters";
        } else {
            const Piece& piece = m_pieces[below(m_pieces.size())];
            text = piece.text;
            what = piece.what;
            if (chance(40)) {
                text += oddText();
                what += " and more";
            }
        }
        switch (below(3)) {
            case 0:
                m_keywordBox->setText(text);
                return "setText: " + what;
            case 1:
                m_keywordBox->insert(text);
                return "insert: " + what;
            default:
                QGuiApplication::clipboard()->setText(text);
                QTest::keyClick(m_keywordBox, Qt::Key_V, Qt::ControlModifier);
                return "paste from the clipboard: " + what;
        }
    }

    std::string editKey() {
        struct Key {
            const char* what;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        static constexpr Key keys[] = {
            {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
            {"Delete", Qt::Key_Delete, Qt::NoModifier},
            {"Left", Qt::Key_Left, Qt::NoModifier},
            {"Home", Qt::Key_Home, Qt::NoModifier},
            {"End", Qt::Key_End, Qt::NoModifier},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
            {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
            {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
            {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
            {"Enter", Qt::Key_Return, Qt::NoModifier},
        };
        const Key& key = keys[below(std::size(keys))];
        QTest::keyClick(m_keywordBox, key.key, key.modifiers);
        return std::string("key ") + key.what;
    }

    std::string resize() {
        // Mostly sizes a user would pick, so that most presses land; now and then an extreme.
        static constexpr QSize tiny[] = {{0, 0}, {1, 1}, {1, 3000}, {4000, 1}, {20, 20}};
        static constexpr QSize large[] = {{4000, 3000}, {934, 588}, {933, 587}, {3000, 4000}};
        QSize size;
        const std::size_t roll = below(10);
        if (roll < 2) {
            size = tiny[below(std::size(tiny))];
        } else if (roll < 4) {
            size = large[below(std::size(large))];
        } else {
            size = QSize(100 + static_cast<int>(below(1901)), 60 + static_cast<int>(below(1441)));
        }
        window->resize(size);
        return "resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height());
    }

    std::string changeState() {
        switch (below(4)) {
            case 0:
                window->showMinimized();
                return "minimise";
            case 1:
                window->showMaximized();
                return "maximise";
            default:
                window->showNormal();
                return "restore";
        }
    }

    std::string reactivate() {
        if (chance(50)) {
            static constexpr const char* focusable[] = {keywordBoxName, identicalButtonName,
                                                        agencyButtonName, resultViewName};
            control(focusable[below(std::size(focusable))])->setFocus(Qt::OtherFocusReason);
        }
        window->raise();
        window->activateWindow();
        return "re-activate";
    }

    std::string step() {
        // A user restores a minimised window before long; otherwise every press would miss.
        if (window->isMinimized() && chance(20)) {
            window->showNormal();
            return "restore from minimised";
        }
        const std::size_t roll = below(100);
        if (roll < 22) {
            const QString text = typedText();
            QTest::keyClicks(m_keywordBox, text);
            return "type \"" + text.toStdString() + "\"";
        }
        if (roll < 40) return paste();
        if (roll < 47) return editKey();
        if (roll < 80) return pressButton();
        if (roll < 90) return resize();
        if (roll < 95) return changeState();
        return reactivate();
    }

    // What must hold after any step.
    void expectWindowIntact() {
        ASSERT_FALSE(window.isNull()) << "the window went away";
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window && top->isVisible()) {
                ADD_FAILURE() << "a window of its own appeared: " << top->metaObject()->className();
            }
        }
        // The status bar docks itself to the bottom edge at full width after any change.
        QWidget* bar = control(statusBarName);
        const QRect docked(0, window->height() - bar->height(), window->width(), bar->height());
        EXPECT_EQ(bar->geometry(), docked);
    }

    std::mt19937_64 m_random;
    std::vector<Piece> m_pieces = oddPieces();
    QLineEdit* m_keywordBox = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_statistics = nullptr;
    int m_presses = 0;
    int m_missedPresses = 0;
    int m_longPastes = 0;
};

TEST_F(RandomWalkTest, EveryPressSendsTheUrlsOfTheTextOfThatMoment) {
    const auto seed = seedFromEnvironment();
    ASSERT_TRUE(seed) << "TALVIMER_STRESS_SEED is not a number";
    SCOPED_TRACE(::testing::Message() << "seed " << *seed << " (TALVIMER_STRESS_SEED=" << *seed
                                      << " repeats this walk)");
    m_random.seed(*seed);
    m_keywordBox = control<QLineEdit>(keywordBoxName);
    m_list = control(resultViewName);
    m_statistics = control(statisticsViewName);
    ASSERT_TRUE(m_keywordBox && m_list && m_statistics);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    for (; steps < stepLimit && clock.elapsed() < walkBudgetMs; ++steps) {
        std::string what;
        {
            // The description is known only once the step has run, so a failure inside it is
            // traced with the step's number and the line of the check.
            SCOPED_TRACE(::testing::Message() << "step " << steps);
            what = step();
            QCoreApplication::processEvents();
        }
        SCOPED_TRACE(::testing::Message() << "step " << steps << ": " << what);
        expectWindowIntact();
        if (HasFailure()) {
            ADD_FAILURE() << "stopped at step " << steps << ": " << what;
            break;
        }
    }
    std::printf(
        "random walk, seed %llu: %d steps in %lld ms, %d presses, %d clicks beside a "
        "button too small to hit, %d pastes of 100,000 characters\n",
        static_cast<unsigned long long>(*seed), steps, clock.elapsed(), m_presses, m_missedPresses,
        m_longPastes);
    if (steps < stepLimit && !HasFailure()) {
        std::printf("random walk: stopped by its %lld ms budget\n", walkBudgetMs);
    }

    // Closing destroys the window with its controls.
    window->close();
    EXPECT_TRUE(WaitUntil([&] { return Gone(window); }));
}

}  // namespace
