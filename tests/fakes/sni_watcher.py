#!/usr/bin/python3
"""A StatusNotifierWatcher (and host) on the session bus, for the tray's window test.

Owns org.kde.StatusNotifierWatcher and takes the items that register. Reads commands from
standard input, one a line, and answers each with one JSON line on standard output:
  items                  {"items": ["<bus name><object path>", ...]}
  look                   {"title": ..., "icon": ..., "iconPath": ..., "status": ...}  (the first item)
  menu                   {"menu": [{"id": n, "label": ..., "type": ..., "toggle": ..., "state": ...}]}
  event <label>          {"event": <label>, "id": n}  after sending "clicked" to that entry
It says {"ready": true} once it owns the name.
"""
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def say(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item gives its object path or its bus name.
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }

    def item(self):
        name, path = self.items[0]
        return self.bus.get_object(name, path)

    def menu(self):
        props = dbus.Interface(self.item(), dbus.PROPERTIES_IFACE)
        path = props.Get(ITEM, "Menu")
        name, _ = self.items[0]
        return dbus.Interface(self.bus.get_object(name, path), MENU)

    def entries(self):
        _, layout = self.menu().GetLayout(0, -1, dbus.Array([], signature="s"))
        out = []
        for child in layout[2]:
            ident, props, _ = child
            out.append({
                "id": int(ident),
                "label": str(props.get("label", "")),
                "type": str(props.get("type", "standard")),
                "toggle": str(props.get("toggle-type", "")),
                "state": int(props.get("toggle-state", -1)),
                "visible": bool(props.get("visible", True)),
            })
        return out

    def command(self, line):
        words = line.split(" ", 1)
        if words[0] == "items":
            say({"items": [n + p for n, p in self.items]})
        elif not self.items:
            say({"error": "no item"})
        elif words[0] == "look":
            props = dbus.Interface(self.item(), dbus.PROPERTIES_IFACE)
            get = lambda key: str(props.Get(ITEM, key))
            say({"title": get("Title"), "icon": get("IconName"), "iconPath": get("IconThemePath"),
                 "status": get("Status")})
        elif words[0] == "menu":
            say({"menu": self.entries()})
        elif words[0] == "event" and len(words) == 2:
            found = [e for e in self.entries() if e["label"] == words[1]]
            if not found:
                say({"error": "no entry " + words[1]})
                return
            self.menu().Event(found[0]["id"], "clicked", dbus.Int32(0, variant_level=1),
                              dbus.UInt32(int(time.time())))
            say({"event": words[1], "id": found[0]["id"]})
        else:
            say({"error": "unknown command " + line})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # owned while it lives
    loop = GLib.MainLoop()

    def on_input(source, _condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        line = line.strip()
        if line:
            try:
                watcher.command(line)
            except dbus.DBusException as error:
                say({"error": str(error)})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True})
    loop.run()
    del name


if __name__ == "__main__":
    main()
