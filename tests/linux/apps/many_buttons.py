#!/usr/bin/env python3
"""A GTK 3 window holding COUNT buttons in a scrolled box: a tree far larger than the screen.

Usage: many_buttons.py COUNT [--columns N]. Button i is labelled "Button i"; a press writes "pressed i" to stdout.
Two seconds after start it writes "on screen N": how many buttons the viewport and the screen show.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    columns = int(sys.argv[sys.argv.index("--columns") + 1]) if "--columns" in sys.argv else 1
    window = Gtk.Window(title=f"{count} buttons")
    window.set_default_size(600, 700)
    window.connect("destroy", Gtk.main_quit)
    scrolled = Gtk.ScrolledWindow()
    grid = Gtk.Grid()
    for i in range(count):
        button = Gtk.Button(label=f"Button {i}")
        button.connect("clicked", lambda _b, n=i: print(f"pressed {n}", flush=True))
        grid.attach(button, i % columns, i // columns, 1, 1)
    scrolled.add(grid)
    window.add(scrolled)
    window.show_all()

    def report():
        _, ox, oy = window.get_window().get_origin()
        vx, vy = scrolled.translate_coordinates(window, 0, 0)
        view = scrolled.get_allocation()
        left, top = ox + vx, oy + vy
        right, bottom = left + view.width, top + view.height
        screen = window.get_screen()
        width, height = screen.get_width(), screen.get_height()
        shown = 0
        for button in grid.get_children():
            bx, by = button.translate_coordinates(window, 0, 0)
            a = button.get_allocation()
            x0, y0 = ox + bx, oy + by
            x1, y1 = x0 + a.width, y0 + a.height
            if x0 < min(right, width) and x1 > max(left, 0) and y0 < min(bottom, height) and y1 > max(top, 0):
                shown += 1
        print(f"on screen {shown}", flush=True)
        return False

    GLib.timeout_add(2000, report)
    Gtk.main()


if __name__ == "__main__":
    main()
