#!/usr/bin/python3
"""Reads the accessible tree of every application on the accessibility bus.

Finds the accessibility bus through the session bus (org.a11y.Bus), walks
from the registry's desktop through each application's objects as a screen
reader does, and prints one JSON line per object: its object path, role
name, name, index in its parent, child count, the object path of the parent it
was listed by, the path its own Parent property gives, and whether it is
checked.
"""
import json

import dbus
import dbus.bus

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.a11y.atspi.Registry"
DESKTOP = "/org/a11y/atspi/accessible/root"
STATE_CHECKED = 4  # bit of AtspiStateType in GetState's set
# Deeper than any dialog; stops a tree that points back into itself.
MAXIMUM_DEPTH = 12


def describe(bus, name, path, parent_path):
    node = bus.get_object(name, path, introspect=False)
    properties = dbus.Interface(node, PROPERTIES)
    accessible = dbus.Interface(node, ACCESSIBLE)
    return {
        "path": str(path),
        "role": str(accessible.GetRoleName()),
        "name": str(properties.Get(ACCESSIBLE, "Name")),
        "index": int(accessible.GetIndexInParent()),
        "children": int(properties.Get(ACCESSIBLE, "ChildCount")),
        "parent": parent_path,
        "named_parent": str(properties.Get(ACCESSIBLE, "Parent")[1]),
        "checked": bool(accessible.GetState()[STATE_CHECKED // 32] & (1 << STATE_CHECKED % 32)),
    }, [str(p) for (_, p) in accessible.GetChildren()]


def walk(bus, name, path, parent_path, depth):
    record, children = describe(bus, name, path, parent_path)
    print(json.dumps(record, ensure_ascii=False), flush=True)
    if depth < MAXIMUM_DEPTH:
        for child in children:
            walk(bus, name, child, record["path"], depth + 1)


def main():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    desktop = dbus.Interface(bus.get_object(REGISTRY, DESKTOP, introspect=False), ACCESSIBLE)
    for (application, path) in desktop.GetChildren():
        walk(bus, str(application), str(path), "", 0)


if __name__ == "__main__":
    main()
