// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Driving windows of another process on an X display the way a user and a window manager would:
// finding a top-level window by its caption, reading where it is, asking it to close, typing,
// clicking and taking screenshots. Input goes through libxdo, which sends it with the XTEST
// extension, so the program sees ordinary (not synthetic) events, sent to whichever window has
// the input focus.
//
//   XSession x(display.name());
//   std::optional<XWindow> window = x.findWindow("Ostrevan专版-Talvimer2.0", 30s);
//   x.focus(*window);
//   x.pressKey("Escape");
//
// Xlib and libxdo are not included here, so their macros (None, Bool, Status ...) stay out of the
// tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;
struct xdo;

namespace testsupport {

// An X window ID (Xlib's Window).
using XWindow = unsigned long;

// A window's rectangle in root-window (screen) coordinates, border excluded.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowGeometry&) const = default;
};

class XSession {
public:
    // Opens a connection to `displayName` (":3"). Throws std::runtime_error if it cannot.
    explicit XSession(const std::string& displayName);
    ~XSession();

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // False once the connection to the server has been lost; every call is then a no-op that
    // reports failure.
    bool connected() const { return !m_lost; }

    // Waits until a viewable window has exactly this caption, in _NET_WM_NAME or else WM_NAME
    // ("Ostrevan专版-Talvimer2.0" matches neither "Ostrevan专版" nor "ostrevan专版-talvimer2.0");
    // nullopt after `timeout`.
    std::optional<XWindow> findWindow(std::string_view caption, std::chrono::milliseconds timeout);

    // Waits until `window` is destroyed or no longer viewable; false after `timeout`.
    bool waitUntilGone(XWindow window, std::chrono::milliseconds timeout);

    // nullopt if the window does not exist (any more).
    std::optional<WindowGeometry> geometry(XWindow window);

    // Sends what a window manager's close box sends: a WM_PROTOCOLS client message carrying
    // WM_DELETE_WINDOW. False, and nothing sent, if the window does not list WM_DELETE_WINDOW in
    // its WM_PROTOCOLS.
    bool requestClose(XWindow window);

    // What a user's session can do to a window from outside: destroy it (XDestroyWindow, as
    // `xdotool windowclose` does) or cut its owner's connection to the display (XKillClient, as
    // `xdotool windowkill` does). False if the session is lost.
    bool destroyWindow(XWindow window);
    bool killClient(XWindow window);

    // The viewable top-level windows that a window manager would manage: children of the root
    // window that are mapped, not override-redirect (so menus, a page's own popups and tooltips
    // do not count).
    std::vector<XWindow> viewableTopLevels();

    // From now on, remembers every such top-level window that gets mapped, however briefly;
    // mappedTopLevels() returns and forgets what was mapped since the last call.
    void watchTopLevelMaps();
    std::vector<XWindow> mappedTopLevels();

    // Raises the window, gives it the input focus and waits (a bounded while) until it has it.
    void focus(XWindow window);

    // Presses and releases one key, with modifiers, in xdotool's notation: "Escape", "Return",
    // "Tab", "shift+Tab", "ctrl+a", "F1". Key names are X keysym names, modifiers those libxdo
    // knows (shift, ctrl, alt, super, meta). False, and nothing pressed, if a name is unknown.
    bool pressKey(std::string_view keys);

    // Types UTF-8 text as key presses (libxdo sends '\n' as Linefeed: press "Return" instead).
    bool typeText(std::string_view text);

    // Moves the pointer to (x, y) inside `window` (its top-left is 0, 0) and clicks `button`
    // (1 left, 2 middle, 3 right).
    bool click(XWindow window, int x, int y, int button = 1);
    // The same with a key held down meanwhile, in pressKey's notation: "shift", "ctrl".
    bool clickHolding(std::string_view key, XWindow window, int x, int y, int button = 1);

    // Drags with the left button from (x, y) in `from` to (toX, toY) in `to`, in small steps
    // as a hand would, and lets go there.
    bool drag(XWindow from, int x, int y, XWindow to, int toX, int toY);

    // Writes the whole screen, or what `window` shows, as a PNG file (with ImageMagick's import).
    bool screenshot(const std::string& pngPath);
    bool screenshot(XWindow window, const std::string& pngPath);

private:
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
    xdo* m_xdo = nullptr;
    bool m_lost = false;
};

}  // namespace testsupport
