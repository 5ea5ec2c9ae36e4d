#!/usr/bin/python3
"""What the GNOME input tests read back from an application over AT-SPI.

    atspi_state.py APP_NAME

Prints one JSON object: the shell's screen size, the application's first window (its extents and whether
it is active) and its elements of the roles the tests act on, each with its role, name, extents relative
to the window, and what it holds: checked, focused and sensitive states, text and selection, value. Prints {} while
the application is not on the accessibility bus yet.
"""
import json
import sys

import pyatspi

ROLES = {"check box", "toggle button", "text", "entry", "spin button", "slider", "push button", "page tab"}


def extents(obj, coords=pyatspi.WINDOW_COORDS):
    e = obj.queryComponent().getExtents(coords)
    return [e.x, e.y, e.width, e.height]


def describe(obj):
    states = obj.getState()
    record = {"role": obj.getRoleName(), "name": obj.name or "", "extents": extents(obj),
              "checked": states.contains(pyatspi.STATE_CHECKED), "focused": states.contains(pyatspi.STATE_FOCUSED),
              "editable": states.contains(pyatspi.STATE_EDITABLE), "showing": states.contains(pyatspi.STATE_SHOWING),
              "sensitive": states.contains(pyatspi.STATE_SENSITIVE)}
    try:
        text = obj.queryText()
        record["text"] = text.getText(0, -1)
        record["selections"] = [list(text.getSelection(i)) for i in range(text.getNSelections())]
    except NotImplementedError:
        pass
    try:
        record["value"] = obj.queryValue().currentValue
    except NotImplementedError:
        pass
    return record


def walk(obj, depth, out):
    if obj is None or depth > 40:
        return
    try:
        role = obj.getRoleName()
        if role in ROLES:
            out.append(describe(obj))
        children = list(obj)
    except Exception:  # an element that went away while we read it
        return
    for child in children:
        walk(child, depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    answer = {}
    for app in desktop:
        if app is None:
            continue
        if app.name == "gnome-shell" and app.childCount:
            answer["screen"] = extents(app[0], pyatspi.DESKTOP_COORDS)[2:]
        if app.name != sys.argv[1] or not app.childCount:
            continue
        window = app[0]
        elements = []
        walk(window, 0, elements)
        answer.update({"window": extents(window, pyatspi.DESKTOP_COORDS),
                       "active": window.getState().contains(pyatspi.STATE_ACTIVE), "elements": elements})
    print(json.dumps(answer, ensure_ascii=False))


main()
