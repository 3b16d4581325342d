// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The fatal stop: one line on stderr, then exit status 255 at once, with no exit handler run.
#pragma once

#include <string_view>

[[noreturn]] void FatalStop(std::string_view reason);

// Sends failed allocations and uncaught exceptions to FatalStop.
void InstallFatalHandlers();
