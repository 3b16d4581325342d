// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "window/start.h"

int main() {
    return StartProgram(TALVIMER_START_PAGE);
}
