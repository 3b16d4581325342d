// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "layout/statusdate.h"

#include "app/controls.h"
#include "toolkit/clock.h"
#include "toolkit/window.h"

void ShowDateInStatusBar() {
    // The time of day is zeroed so that DateTimeToText writes the date alone, with no hour part.
    const LocalDateTime today = AtMidnight(CurrentLocalDateTime());
    const Text text = DateTimeToText(today);
    SetStatusPartText(FindWindowNamed(statusBarName), 1, text);
}
