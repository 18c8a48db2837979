#!/usr/bin/python3
"""Listens on the accessibility bus as a screen reader does.

Finds the accessibility bus through the session bus (org.a11y.Bus), turns
the screen reader flag on so toolkits start sending events, registers for
the events given on the command line with the AT-SPI registry, and prints
one JSON line per event: the sender's object path, the event's member and
detail, and every string the event carries. Prints "ready" once registered.
"""
import json
import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
from gi.repository import GLib

EVENT_INTERFACE_PREFIX = "org.a11y.atspi.Event."


def strings_in(value):
    """Every string inside a D-Bus value, however deeply nested."""
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return [str(value)]
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [s for item in value for s in strings_in(item)]
    if isinstance(value, (dbus.Dictionary, dict)):
        return [s for k, v in value.items() for s in strings_in(k) + strings_in(v)]
    return []


def on_event(*args, **keywords):
    if not keywords["interface"].startswith(EVENT_INTERFACE_PREFIX):
        return
    record = {
        "path": keywords["path"],
        "event": keywords["interface"][len(EVENT_INTERFACE_PREFIX):] + ":" + keywords["member"],
        "detail": str(args[0]) if args else "",
        "strings": [s for a in args[3:4] for s in strings_in(a)],
    }
    print(json.dumps(record, ensure_ascii=False), flush=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    launcher.Set("org.a11y.Status", "ScreenReaderEnabled", True,
                 dbus_interface="org.freedesktop.DBus.Properties")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    bus.add_signal_receiver(on_event, interface_keyword="interface", member_keyword="member",
                            path_keyword="path")
    registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
    for event in sys.argv[1:]:
        registry.RegisterEvent(event, dbus.Array([], signature="s"), "",
                               dbus_interface="org.a11y.atspi.Registry")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
