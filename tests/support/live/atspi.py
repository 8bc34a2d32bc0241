"""Reading a program's widgets over the accessibility bus (AT-SPI). Needs Debian's
/usr/bin/python3, whose gi and pyatspi these are.
"""

import time

import pyatspi
from gi.repository import Atspi, GLib

from .process import run

# Calls on a busy machine may take a while; a hung one still ends.
Atspi.set_timeout(3000, 10000)


def application(pid):
    """The application on the bus that the process pid is; None while it is not there."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def descendants(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            stack.extend(child for child in node if child is not None)
        except Exception:
            continue


def find(root, role=None, name=None, description=None):
    """The first node under root with that role, name and description (None: any)."""
    for node in descendants(root):
        try:
            if ((role is None or node.getRole() == role) and (name is None or node.name == name)
                    and (description is None or node.description == description)):
                return node
        except Exception:
            continue
    return None


def fresh(node):
    """The node with its cached name, description and children read again."""
    node.clear_cache()
    return node


def has_state(node, state):
    return fresh(node).getState().contains(state)


def extents(node):
    """(x, y, width, height) on the screen."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def centre(box):
    return (box[0] + box[2] // 2, box[1] + box[3] // 2)


def combo_text(combo):
    """The text in a combo box's edit field."""
    field = next((child for child in fresh(combo) if child.getRole() == pyatspi.ROLE_TEXT), None)
    if field is None:
        return fresh(combo).name
    text = fresh(field).queryText()
    return text.getText(0, text.characterCount)


def combo_list(combo):
    return next(child for child in fresh(combo) if child.getRole() == pyatspi.ROLE_LIST)


def context_menu_items(control):
    """The entries of the control's context menu, opened with the right button. Qt lists no
    popup among the application's children: the menu is reached from the entry that takes
    the focus when the keyboard moves into it."""
    focused = []

    def on_focus(event):
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_MENU_ITEM:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        x, y = centre(extents(control))
        run(["xdotool", "mousemove", str(x - 20), str(y), "click", "3"])
        time.sleep(0.3)
        run(["xdotool", "key", "Down"])
        context = GLib.MainContext.default()
        deadline = time.monotonic() + 5
        while not focused and time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(0.02)
        menu = focused[0].parent if focused else []
        return [item.name for item in menu if item.getRole() == pyatspi.ROLE_MENU_ITEM]
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
        run(["xdotool", "key", "Escape"])
