#!/usr/bin/python3
"""A maximized GTK 4 window that is one entry, for the GNOME input tests (GTK 4.8 tells AT-SPI nothing of an
entry's text, so the window tells it):

    gtk4_entry.py LOG

Once the window is mapped a line {"ready": true} is appended to LOG, then every change of the entry's text as
one JSON line {"text": ...}, each written at once.
"""
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gtk  # noqa: E402

log = open(sys.argv[1], "a", encoding="utf-8")


def write(record):
    log.write(json.dumps(record, ensure_ascii=False) + "\n")
    log.flush()


def changed(entry):
    write({"text": entry.get_text()})


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="gtk4 entry")
    entry = Gtk.Entry()
    entry.connect("changed", changed)
    window.set_child(entry)
    window.connect("map", lambda _window: write({"ready": True}))
    window.maximize()
    window.present()


app = Gtk.Application(application_id="org.velmora.GnomeInputEntry")
app.connect("activate", activate)
app.run([])
