// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Runs a suite of in-process window tests on Qt's offscreen platform, the web views sent
// through a loopback stand-in of the service so that what they ask for is read on the wire.
#include "common/window_fixture.h"

#include "window/guards.h"
#include "window/start.h"

#include <gtest/gtest.h>

#include <cstdlib>

testsupport::StandInService& Service() {
    static testsupport::StandInService service;
    return service;
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", Service().chromiumFlags().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const auto application = InitialiseToolkit();
    const int result = RUN_ALL_TESTS();
    DisarmDisplayLossStop();
    return result;
}
