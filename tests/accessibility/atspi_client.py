#!/usr/bin/python3
# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT
"""The screen reader's side of the accessibility suite, run under dbus-run-session.

Turns accessibility on the way a screen reader does (the bus launcher's IsEnabled and
ScreenReaderEnabled), prints the session bus address for the driver, which then starts the
program on that bus, and goes through the program with AT-SPI only. Everything it finds is
printed as one tab-separated record a line; the driver judges it. The last line is "end".
"""

import argparse
import os
import sys
import time

import dbus
import pyatspi
from gi.repository import GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT_PATH = "/org/a11y/atspi/accessible/root"


def report(*fields):
    print("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields), flush=True)


def wait_for(probe, seconds):
    """probe() until it returns something true, for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        # Events reach their listeners only while the main context runs.
        for _ in range(1000):
            if not GLib.MainContext.default().iteration(False):
                break
        try:
            found = probe()
        except Exception:  # an object that went away while it was looked at
            found = None
        if found or time.monotonic() >= deadline:
            return found
        time.sleep(0.2)


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return "?"


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(min(node.childCount, 500))]
    except Exception:
        return []


def find(root, predicate, max_depth=30, max_nodes=5000):
    """The first node below root (breadth first) that predicate accepts, or None."""
    queue = [(root, 0)]
    seen = 0
    while queue and seen < max_nodes:
        node, depth = queue.pop(0)
        seen += 1
        if node is None:
            continue
        try:
            if predicate(node):
                return node
        except Exception:
            pass
        if depth < max_depth:
            queue.extend((child, depth + 1) for child in children(node))
    return None


def has_role(role, name=None):
    return lambda n: n.getRole() == role and (name is None or n.name == name)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None


def heading_in(view):
    document = find(view, has_role(pyatspi.ROLE_DOCUMENT_WEB))
    heading = document and find(document, has_role(pyatspi.ROLE_HEADING))
    if not heading:
        return None
    return text_of(heading) or name_of(heading)


def dump(node, depth, max_depth, lines):
    if len(lines) >= 200:
        return
    lines.append("  " * depth + role_name(node) + " | " + name_of(node))
    if depth < max_depth:
        for child in children(node):
            dump(child, depth + 1, max_depth, lines)


def enable_accessibility():
    """What a screen reader does on start: the launcher comes up and every toolkit is told."""
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    status = dbus.Interface(launcher, PROPERTIES)
    status.Set("org.a11y.Status", "IsEnabled", True)
    status.Set("org.a11y.Status", "ScreenReaderEnabled", True)
    return str(dbus.Interface(launcher, "org.a11y.Bus").GetAddress())


def check_get_all(address, app_name, rounds):
    """Properties.GetAll on the application and each object below its window, `rounds` times;
    after each call the program must still answer."""
    bus = dbus.bus.BusConnection(address)
    owner = None
    for name in bus.list_names():
        if not name.startswith(":"):
            continue
        try:
            root = bus.get_object(name, ROOT_PATH, introspect=False)
            if dbus.Interface(root, PROPERTIES).Get(ACCESSIBLE, "Name", timeout=2) == app_name:
                owner = name
                break
        except dbus.DBusException:
            pass
    if not owner:
        report("getall", "-", "application not found on the accessibility bus")
        return

    def children_of(path):
        node = bus.get_object(owner, path, introspect=False)
        return [str(p) for (_, p) in dbus.Interface(node, ACCESSIBLE).GetChildren(timeout=5)]

    paths = [ROOT_PATH]
    for window in children_of(ROOT_PATH):
        paths.append(window)
        paths.extend(children_of(window))
    def outcome(call):
        try:
            values = call()
            return "answered " + ",".join(sorted(str(k) for k in values.keys()))
        except dbus.DBusException as error:
            return "error " + str(error.get_dbus_name())

    calls = [
        ("getall", lambda p: p.GetAll(ACCESSIBLE, timeout=5)),
        ("getall-action", lambda p: p.GetAll("org.a11y.atspi.Action", timeout=5)),
        ("get-one-argument", lambda p: {p.Get(ACCESSIBLE, timeout=5): 0}),
    ]
    for _ in range(rounds):
        for path in paths:
            properties = dbus.Interface(bus.get_object(owner, path, introspect=False), PROPERTIES)
            for key, call in calls:
                result = outcome(lambda: call(properties))
                alive = bus.name_has_owner(owner)
                report(key, path, result if alive else "program gone")
                if not alive:
                    return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="talvimer")
    parser.add_argument("--window", required=True)
    parser.add_argument("--keyword", required=True)
    parser.add_argument("--press", required=True)
    parser.add_argument("--getall-rounds", type=int, default=3)
    args = parser.parse_args()

    address = enable_accessibility()
    # What a screen reader announces when the focus moves: the object the event names.
    focus_events = []

    def on_focus(event):
        if event.detail1:
            focus_events.append((role_name(event.source), name_of(event.source)))

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    report("session", os.environ["DBUS_SESSION_BUS_ADDRESS"])
    report("ready")

    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for(lambda: find(desktop, lambda n: n.name == args.app, max_depth=1), 60)
    if not app:
        report("missing", "application")
        report("end")
        return 0
    frame = wait_for(lambda: find(app, has_role(pyatspi.ROLE_FRAME, args.window), max_depth=1), 30)
    result = frame and find(frame, lambda n: n.name == "查询结果")
    # The start page has loaded once its heading can be read.
    start_heading = result and wait_for(lambda: heading_in(result), 30)
    for top in children(app):
        report("toplevel", role_name(top), name_of(top))
    if not frame:
        report("missing", "frame")
        report("end")
        return 0

    wait_for(lambda: focus_events, 10)
    for role, name in focus_events:
        report("focus", role, name)
    bar = find(frame, has_role(pyatspi.ROLE_STATUS_BAR))
    if bar:
        report("statusbar", name_of(bar))
        for part in children(bar):
            # A screen reader reads the parts that are showing.
            states = part.getState()
            shown = states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
            report("statuspart", role_name(part), name_of(part), "showing" if shown else "hidden")
        # Read out as a whole the way a screen reader reads a status bar without a text of its
        # own: its parts one after another.
        whole = text_of(bar)
        if whole is None:
            whole = "  ".join(name_of(part) for part in children(bar) if name_of(part))
        report("statustext", whole)
    report("heading", start_heading or "-")

    box = find(frame, lambda n: n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
               and n.name == "查询关键词")
    if box:
        box.queryEditableText().setTextContents(args.keyword)
        report("keyword", text_of(box))
    button = find(frame, has_role(pyatspi.ROLE_PUSH_BUTTON, args.press))
    if button:
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        index = names.index("Press") if "Press" in names else 0
        report("pressed", name_of(button), names[index] if names else "-",
               action.doAction(index) if names else False)
    # The list page replaces the start page in the result view.
    after = wait_for(lambda: (h := heading_in(result)) and h != start_heading and h, 30)
    report("heading-after", after or "-")

    # The focus moved onto a link of the page is told, as a screen reader user's Tab would.
    document = result and find(result, has_role(pyatspi.ROLE_DOCUMENT_WEB))
    link = document and find(document, has_role(pyatspi.ROLE_LINK))
    if link:
        told = len(focus_events)
        link.queryComponent().grabFocus()
        wait_for(lambda: len(focus_events) > told, 10)
        for role, name in focus_events[told:]:
            report("focus-in-page", role, name)

    lines = []
    dump(app, 0, 7, lines)
    for line in lines:
        report("tree", line)

    check_get_all(address, args.app, args.getall_rounds)
    report("end")
    # The bus must outlive the program: the driver closes it now.
    wait_for(lambda: not find(desktop, lambda n: n.name == args.app, max_depth=1), 60)
    return 0


if __name__ == "__main__":
    sys.exit(main())
