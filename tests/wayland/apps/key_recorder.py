#!/usr/bin/python3
"""A GTK 3 window that records the input it receives, for the Wayland input tests.

    key_recorder.py LOG

An entry on top (the window's focus widget) and a click area below it. Every key press and release
(keyval name, state mask, hardware keycode), button press and release, pointer motion and scroll, and
every change of the entry's text is appended to LOG as one JSON object per line, written at once.
Positions are relative to the window's content (its top-level surface). Once the window is mapped, and
again whenever its size changes, a "ready" line gives its size and where the entry and the click area
are. On standard input, a line "clear" empties the entry and answers with a "cleared" line, and a line
"offer MIME HEX" makes the window own the clipboard offering the bytes HEX spells as MIME alone (an
"offered" line answers); end of input ends the program.
"""
import json
import os
import sys

os.environ["GDK_BACKEND"] = "wayland"

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

log = open(sys.argv[1], "a", encoding="utf-8")


def write(record):
    log.write(json.dumps(record, ensure_ascii=False) + "\n")
    log.flush()


def content_position(event):
    """The event's position relative to the top-level window, whichever child window received it."""
    _, x, y = event.get_coords()
    window = event.get_window()
    while window is not None and window.get_window_type() == Gdk.WindowType.CHILD:
        dx, dy = window.get_position()
        x, y = x + dx, y + dy
        window = window.get_parent()
    return x, y


KEY_TYPES = {Gdk.EventType.KEY_PRESS: "key_press", Gdk.EventType.KEY_RELEASE: "key_release"}
POINTER_TYPES = {
    Gdk.EventType.BUTTON_PRESS: "button_press",
    Gdk.EventType.DOUBLE_BUTTON_PRESS: "double_press",
    Gdk.EventType.BUTTON_RELEASE: "button_release",
    Gdk.EventType.MOTION_NOTIFY: "motion",
    Gdk.EventType.SCROLL: "scroll",
}
DIRECTIONS = {
    Gdk.ScrollDirection.UP: "up",
    Gdk.ScrollDirection.DOWN: "down",
    Gdk.ScrollDirection.LEFT: "left",
    Gdk.ScrollDirection.RIGHT: "right",
    Gdk.ScrollDirection.SMOOTH: "smooth",
}


def on_event(event, _data):
    try:
        record_event(event)
    finally:
        Gtk.main_do_event(event)


def record_event(event):
    kind = event.get_event_type()
    if kind in KEY_TYPES:
        write({"type": KEY_TYPES[kind], "keyval": Gdk.keyval_name(event.keyval), "state": int(event.state),
               "keycode": event.hardware_keycode})
    elif kind in POINTER_TYPES:
        x, y = content_position(event)
        _, state = event.get_state()
        record = {"type": POINTER_TYPES[kind], "x": x, "y": y, "state": int(state)}
        if kind in (Gdk.EventType.BUTTON_PRESS, Gdk.EventType.DOUBLE_BUTTON_PRESS, Gdk.EventType.BUTTON_RELEASE):
            record["button"] = event.get_button()[1]
        if kind == Gdk.EventType.SCROLL:
            discrete, direction = event.get_scroll_direction()
            record["direction"] = DIRECTIONS[direction] if discrete else "smooth"
            _, dx, dy = event.get_scroll_deltas()
            record["dx"], record["dy"] = dx, dy
        write(record)


def allocation_in(widget, window):
    x, y = widget.translate_coordinates(window, 0, 0)
    size = widget.get_allocation()
    return [x, y, size.width, size.height]


def main():
    # A blinking caret would make two pictures of a still screen differ.
    Gtk.Settings.get_default().set_property("gtk-cursor-blink", False)
    window = Gtk.Window(title="key recorder")
    window.set_default_size(640, 480)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK
                      | Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.SCROLL_MASK
                      | Gdk.EventMask.SMOOTH_SCROLL_MASK | Gdk.EventMask.KEY_PRESS_MASK
                      | Gdk.EventMask.KEY_RELEASE_MASK)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    entry = Gtk.Entry()
    area = Gtk.EventBox()
    area.set_vexpand(True)
    area.add(Gtk.Label(label="click area"))
    box.pack_start(entry, False, False, 0)
    box.pack_start(area, True, True, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    entry.connect("changed", lambda e: write({"type": "text", "text": e.get_text()}))

    announced = {}

    # Once mapped, and again whenever the compositor gives the window another size. Keyboard focus
    # cannot be waited for: until a program posts keys the seat may have no keyboard.
    def announce(*_args):
        if not window.get_mapped() or not entry.is_focus():
            return False
        layout = {"type": "ready", "width": window.get_allocated_width(), "height": window.get_allocated_height(),
                  "entry": allocation_in(entry, window), "area": allocation_in(area, window)}
        if layout != announced:
            announced.update(layout)
            write(layout)
        return False

    window.connect("map-event", announce)
    window.connect("size-allocate", announce)

    def on_input(channel, condition):
        line = channel.readline() if condition & GLib.IOCondition.IN else ""
        if not line:
            Gtk.main_quit()
            return False
        command, _, rest = line.rstrip("\n").partition(" ")
        if command == "clear":
            entry.set_text("")
            write({"type": "cleared"})
        elif command == "offer":
            mime, _, data = rest.partition(" ")
            offer(mime, bytes.fromhex(data))
        return True

    # The clipboard as an application owns it: the window offers exactly one type, and hands over the
    # data when asked. The compositor takes a new selection only with the serial of an input event the
    # window has received.
    clipboard = Gdk.Atom.intern("CLIPBOARD", False)
    offered = {}

    def offer(mime, data):
        offered["data"] = data
        Gtk.selection_clear_targets(window, clipboard)
        Gtk.selection_add_target(window, clipboard, Gdk.Atom.intern(mime, False), 0)
        write({"type": "offered", "owner": Gtk.selection_owner_set(window, clipboard, Gtk.get_current_event_time())})

    def on_selection_get(_widget, selection, _info, _time):
        selection.set(selection.get_target(), 8, offered["data"])

    window.connect("selection-get", on_selection_get)

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    Gdk.event_handler_set(on_event, None)
    window.show_all()
    # Every motion, rather than the last of those that queued up while the app was busy.
    window.get_window().set_event_compression(False)
    entry.grab_focus()
    Gtk.main()


main()
