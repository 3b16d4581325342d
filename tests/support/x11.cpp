// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "support/x11.h"

#include "support/process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}
#include <locale.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds pollInterval{20};
// libxdo's pause between key strokes, in microseconds, as xdotool's default.
constexpr useconds_t keyDelay = 12000;

// Xlib's default handler ends the process on any protocol error, and a window of the program
// under test may vanish between two requests of ours. The calls we make report failure through
// their return values instead, which is all we need.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// The default I/O error handler prints a "fatal IO error" line; the session reports the loss
// through connected() instead.
int quietIOError(Display*) {
    return 0;
}

void installErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(ignoreXErrors);
        XSetIOErrorHandler(quietIOError);
    });
}

// A caption property as UTF-8, whatever its type (UTF8_STRING, Latin-1 STRING, COMPOUND_TEXT).
std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
    XTextProperty text{};
    if (!XGetTextProperty(display, window, &text, property) || !text.value) return std::nullopt;
    char** list = nullptr;
    int count = 0;
    std::optional<std::string> result;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
        result.emplace();
        for (int i = 0; i < count; ++i) *result += list[i];
        XFreeStringList(list);
    }
    XFree(text.value);
    return result;
}

bool hasCaption(Display* display, Window window, std::string_view wanted) {
    auto caption = textProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False));
    if (!caption) caption = textProperty(display, window, XA_WM_NAME);
    return caption == wanted;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Walks the whole tree for a viewable window of that caption. Not libxdo's xdo_search_windows:
// it matches WM_NAME only, through the locale (so not this program's Chinese caption in the C
// locale), as a case-blind regular expression, and it frees uninitialised pointers when a window
// vanishes during the walk ("double free or corruption" here while another client's windows came
// and went).
std::optional<Window> viewableWithCaption(Display* display, Window parent, std::string_view wanted,
                                          int depth = 0) {
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (depth > 64 || !XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
        return std::nullopt;
    const std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    for (Window child : list) {
        if (hasCaption(display, child, wanted) && viewable(display, child)) return child;
        if (auto found = viewableWithCaption(display, child, wanted, depth + 1)) return found;
    }
    return std::nullopt;
}

// Whether libxdo knows every part of "shift+Tab": its own modifier names or X keysym names. It
// would skip an unknown name and still report success.
bool knownKeys(std::string_view keys) {
    if (keys.empty()) return false;
    for (std::size_t start = 0;;) {
        const auto plus = keys.find('+', start);
        const std::string part(
            keys.substr(start, plus == std::string_view::npos ? plus : plus - start));
        bool known = XStringToKeysym(part.c_str()) != NoSymbol;
        // A list of alias and keysym name pairs, ending in a null pointer.
        for (const char** alias = xdo_get_symbol_map(); !known && *alias; alias += 2)
            known = part == *alias;
        if (!known) return false;
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

}  // namespace

XSession::XSession(const std::string& displayName) : m_displayName(displayName) {
    installErrorHandler();
    m_display = XOpenDisplay(displayName.c_str());
    if (!m_display) throw std::runtime_error("cannot open X display " + displayName);
    // Xlib would end the whole test binary when the server goes away (a test that stops its
    // Xvfb first, or a crashed Xvfb); this session just stops working instead.
    XSetIOErrorExitHandler(
        m_display, [](Display*, void* lost) { *static_cast<bool*>(lost) = true; }, &m_lost);
    m_xdo = xdo_new_with_opened_display(m_display, displayName.c_str(), False);
    if (!m_xdo) {
        XCloseDisplay(m_display);
        throw std::runtime_error("libxdo cannot use X display " + displayName);
    }
    m_xdo->quiet = True;
}

XSession::~XSession() {
    xdo_free(m_xdo);  // leaves the display open: it was handed in
    XCloseDisplay(m_display);
}

std::optional<XWindow> XSession::findWindow(std::string_view wanted, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (m_lost) return std::nullopt;
        if (auto window = viewableWithCaption(m_display, DefaultRootWindow(m_display), wanted))
            return *window;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool XSession::waitUntilGone(XWindow window, milliseconds timeout) {
    // Not xdo_wait_for_window_map_state: its bound is its own (about 15 s), not the caller's.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (m_lost || !viewable(m_display, window)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

std::optional<WindowGeometry> XSession::geometry(XWindow window) {
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    // libxdo translates the location to root coordinates itself.
    if (m_lost || xdo_get_window_location(m_xdo, window, &x, &y, nullptr) != XDO_SUCCESS ||
        xdo_get_window_size(m_xdo, window, &width, &height) != XDO_SUCCESS)
        return std::nullopt;
    return WindowGeometry{x, y, static_cast<int>(width), static_cast<int>(height)};
}

// libxdo's xdo_close_window destroys the window rather than asking its program to close it.
bool XSession::requestClose(XWindow window) {
    if (m_lost) return false;
    const Atom deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool takesPart = false;
    if (XGetWMProtocols(m_display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) takesPart = takesPart || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    if (!takesPart) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
    return sent != 0;
}

bool XSession::destroyWindow(XWindow window) {
    if (m_lost) return false;
    xdo_close_window(m_xdo, window);
    XSync(m_display, False);
    return !m_lost;
}

bool XSession::killClient(XWindow window) {
    if (m_lost) return false;
    xdo_kill_window(m_xdo, window);
    XSync(m_display, False);
    return !m_lost;
}

std::vector<XWindow> XSession::viewableTopLevels() {
    if (m_lost) return {};
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return {};
    std::vector<XWindow> found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect) {
            found.push_back(children[i]);
        }
    }
    if (children) XFree(children);
    return found;
}

void XSession::watchTopLevelMaps() {
    if (m_lost) return;
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
}

std::vector<XWindow> XSession::mappedTopLevels() {
    std::vector<XWindow> mapped;
    if (m_lost) return mapped;
    XSync(m_display, False);
    // Bounded by what the server has sent so far.
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event{};
        XNextEvent(m_display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            mapped.push_back(event.xmap.window);
        }
    }
    return mapped;
}

void XSession::focus(XWindow window) {
    if (m_lost) return;
    xdo_raise_window(m_xdo, window);
    // libxdo's wait gives up by itself after about 15 s. Only a viewable window can take the
    // focus; for any other it would wait that long, complaining on stderr all the while.
    if (viewable(m_display, window) && xdo_focus_window(m_xdo, window) == XDO_SUCCESS)
        xdo_wait_for_window_focus(m_xdo, window, 1);
}

bool XSession::pressKey(std::string_view keys) {
    if (m_lost || !knownKeys(keys)) return false;
    const bool pressed =
        xdo_send_keysequence_window(m_xdo, CURRENTWINDOW, std::string(keys).c_str(), keyDelay) ==
        XDO_SUCCESS;
    XSync(m_display, False);
    return pressed && !m_lost;
}

bool XSession::typeText(std::string_view text) {
    if (m_lost) return false;
    // libxdo reads the text in the locale's multibyte encoding: UTF-8 here, whatever the
    // locale the test runs in (a fresh machine's is C).
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = utf8 ? ::uselocale(utf8) : static_cast<locale_t>(nullptr);
    const bool typed = xdo_enter_text_window(m_xdo, CURRENTWINDOW, std::string(text).c_str(),
                                             keyDelay) == XDO_SUCCESS;
    if (utf8) {
        ::uselocale(previous);
        ::freelocale(utf8);
    }
    XSync(m_display, False);
    return typed && !m_lost;
}

bool XSession::click(XWindow window, int x, int y, int button) {
    // libxdo reads a window that has gone as a null screen and crashes.
    XWindowAttributes attributes;
    if (m_lost || !XGetWindowAttributes(m_display, window, &attributes) ||
        xdo_move_mouse_relative_to_window(m_xdo, window, x, y) != XDO_SUCCESS) {
        return false;
    }
    // A person's click takes time: a page sees the pointer arrive, then the button go down and,
    // a moment later (libxdo's own pause), up.
    XSync(m_display, False);
    std::this_thread::sleep_for(pollInterval);
    const bool clicked = xdo_click_window(m_xdo, CURRENTWINDOW, button) == XDO_SUCCESS;
    XSync(m_display, False);
    return clicked && !m_lost;
}

bool XSession::clickHolding(std::string_view key, XWindow window, int x, int y, int button) {
    if (m_lost || !knownKeys(key)) return false;
    const std::string keys(key);
    if (xdo_send_keysequence_window_down(m_xdo, CURRENTWINDOW, keys.c_str(), keyDelay) !=
        XDO_SUCCESS) {
        return false;
    }
    const bool clicked = click(window, x, y, button);
    const bool released =
        xdo_send_keysequence_window_up(m_xdo, CURRENTWINDOW, keys.c_str(), keyDelay) == XDO_SUCCESS;
    XSync(m_display, False);
    return clicked && released && !m_lost;
}

bool XSession::drag(XWindow from, int x, int y, XWindow to, int toX, int toY) {
    XWindowAttributes attributes;
    if (m_lost || !XGetWindowAttributes(m_display, from, &attributes) ||
        !XGetWindowAttributes(m_display, to, &attributes)) {
        return false;
    }
    const auto rootPoint = [this](XWindow window, int wx, int wy) {
        int rx = 0;
        int ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), wx, wy, &rx, &ry,
                              &child);
        return std::pair{rx, ry};
    };
    const auto [startX, startY] = rootPoint(from, x, y);
    const auto [endX, endY] = rootPoint(to, toX, toY);
    if (xdo_move_mouse(m_xdo, startX, startY, 0) != XDO_SUCCESS) return false;
    XSync(m_display, False);
    std::this_thread::sleep_for(pollInterval);
    if (xdo_mouse_down(m_xdo, CURRENTWINDOW, 1) != XDO_SUCCESS) return false;
    constexpr int steps = 20;
    for (int step = 1; step <= steps; ++step) {
        xdo_move_mouse(m_xdo, startX + (endX - startX) * step / steps,
                       startY + (endY - startY) * step / steps, 0);
        XSync(m_display, False);
        std::this_thread::sleep_for(pollInterval);
    }
    std::this_thread::sleep_for(pollInterval * 5);  // the drop target answers the drag
    const bool released = xdo_mouse_up(m_xdo, CURRENTWINDOW, 1) == XDO_SUCCESS;
    XSync(m_display, False);
    return released && !m_lost;
}

bool XSession::screenshot(const std::string& pngPath) {
    return screenshot(DefaultRootWindow(m_display), pngPath);
}

bool XSession::screenshot(XWindow window, const std::string& pngPath) {
    if (m_lost) return false;
    ProcessOptions options;
    options.stdoutTo = Output::discard();
    Process import(
        {"import", "-display", m_displayName, "-window", std::to_string(window), pngPath}, options);
    const auto status = import.waitExit(std::chrono::seconds(30));
    import.stop();
    return status == ExitStatus::exited(0);
}

}  // namespace testsupport
