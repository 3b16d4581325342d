// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

// One line on stderr, then status 255 at once, with no exit handler run.
[[noreturn]] void FatalStop(std::string_view reason);

// Sends failed allocations and uncaught exceptions to FatalStop.
void InstallFatalHandlers();
