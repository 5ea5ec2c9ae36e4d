#!/usr/bin/python3
"""A GTK 3 window of 400x300 points in four flat quadrants, for the KDE capture test.

    pattern.py

Top-left red (255,0,0), top-right green (0,200,0), bottom-left blue (0,0,255), bottom-right amber
(250,200,30). KWin draws its title bar above it (GTK 3 asks for server-side decoration when the
window has no header bar), so the drawn area is the bottom of the frame geometry KWin tells.
"""
import os

os.environ["GDK_BACKEND"] = "wayland"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

QUADRANTS = [(0, 0, "#ff0000"), (1, 0, "#00c800"), (0, 1, "#0000ff"), (1, 1, "#fac81e")]

css = Gtk.CssProvider()
css.load_from_data(
    "".join(f".q{i} {{ background-color: {colour}; }}" for i, (_, _, colour) in enumerate(QUADRANTS)).encode()
)
Gtk.StyleContext.add_provider_for_screen(
    Gtk.Window().get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
)

window = Gtk.Window(title="velmora pattern")
window.set_default_size(400, 300)
grid = Gtk.Grid(row_homogeneous=True, column_homogeneous=True)
for i, (column, row, _) in enumerate(QUADRANTS):
    box = Gtk.Box(hexpand=True, vexpand=True)
    box.get_style_context().add_class(f"q{i}")
    grid.attach(box, column, row, 1, 1)
window.add(grid)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
