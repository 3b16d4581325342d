// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/fatal.h"

#include <unistd.h>

#include <exception>
#include <new>
#include <string>

void FatalStop(std::string_view reason) {
    // Built without allocating: this runs when memory has run out.
    static constexpr std::string_view prefix = "talvimer: fatal error: ";
    ssize_t ignored = ::write(STDERR_FILENO, prefix.data(), prefix.size());
    ignored = ::write(STDERR_FILENO, reason.data(), reason.size());
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    ::_exit(255);
}

void InstallFatalHandlers() {
    // operator new calls this when it cannot allocate; it never returns, so no retry or bad_alloc
    // follows.
    std::set_new_handler([] { FatalStop("out of memory"); });
    std::set_terminate([] {
        try {
            // Rethrown only to sort it: bad_alloc is caught before its base std::exception, and an
            // unknown type or no exception falls through.
            if (const auto current = std::current_exception()) std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            FatalStop("out of memory");
        } catch (const std::exception& e) {
            FatalStop(e.what());
        } catch (...) {
        }
        FatalStop("unexpected termination");
    });
}
