#!/usr/bin/env python3
"""A GTK 3 window holding COUNT buttons in a scrolled box: a tree far larger than the screen.

Usage: many_buttons.py COUNT [--columns N]. Button i is labelled "Button i"; a press writes "pressed i" to stdout.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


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
    Gtk.main()


if __name__ == "__main__":
    main()
