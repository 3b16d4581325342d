// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/fatal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

void exitHandler() {
    ssize_t ignored = ::write(STDERR_FILENO, "exit handler ran\n", 17);
    (void)ignored;
}

// A failed allocation or an exception nobody catches: one line on stderr and status 255 at once,
// with no exit handler run.
TEST(FatalStopDeathTest, FailedAllocationOrUncaughtExceptionStopsWithStatus255AndOneLine) {
    struct Case {
        const char* what;
        void (*fault)();
        const char* line;
    };
    const Case cases[] = {
        // What operator new does when memory has run out (called here directly: a sanitizer's
        // allocator would report a huge request itself).
        {"allocation", [] { std::get_new_handler()(); },
         "^talvimer: fatal error: out of memory\n$"},
        // Caught by nothing of the program's: the runtime terminates while it is thrown.
        {"exception",
         [] {
             try {
                 throw std::runtime_error("something broke");
             } catch (...) {
                 std::terminate();
             }
         },
         "^talvimer: fatal error: something broke\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                InstallFatalHandlers();
                std::atexit(exitHandler);
                c.fault();
                std::exit(0);
            },
            ::testing::ExitedWithCode(255), c.line);
    }
}

}  // namespace
