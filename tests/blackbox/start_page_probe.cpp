// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program as built, but with a start page on a test host that the stand-in serves.
#include "window/start.h"

int main() {
    return StartProgram("http://start.talvimer.test/welcome.html");
}
