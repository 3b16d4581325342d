// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "session.h"

#include "toolkit/fatal.h"

#include <X11/Xlib.h>

void StopWhenDisplayIsLost() {
    // Xlib calls the handler when the display connection is gone; it must not return.
    XSetIOErrorHandler(
        [](Display*) -> int { FatalStop("the connection to the display was lost"); });
}
