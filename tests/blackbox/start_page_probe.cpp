// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program as built, but with a start page on a test host that the stand-in serves.
#include "window/controls.h"
#include "window/start.h"

const char resultViewStartPage[] = "http://start.talvimer.test/welcome.html";

int main() {
    return StartProgram();
}
