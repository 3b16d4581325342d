// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program as built, with an exit handler registered once the toolkit is up, as a library
// loaded later (the browser engine) registers its static destructors. Should it ever run, it
// says so on stderr.
#include "app/start.h"
#include "toolkit/runtime.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

void lateExitHandler() {
    constexpr std::string_view said = "late exit handler ran\n";
    ssize_t ignored = ::write(STDERR_FILENO, said.data(), said.size());
    (void)ignored;
}

int start() {
    InitialiseToolkit();
    std::atexit(lateExitHandler);
    return StartProgram();  // the toolkit is up already
}

}  // namespace

int main() {
    return RunProcess(start);
}
