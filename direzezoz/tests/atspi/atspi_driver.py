"""What the AT-SPI runs share: finding the window, walking its tree, keys.

The key and pointer events are synthesised by the AT-SPI registry on the
display the run is given, as an assistive technology would send them.
"""

import subprocess
import sys
import time

import pyatspi

APP_NAME = "PDF Signer"
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TOGGLE_BUTTON,
}


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, predicate, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # the tree changes under the walk: try again
            value = None
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def nodes(root, depth=0):
    """Every node under root that is shown on the screen."""
    if root is None or depth > 60:
        return
    try:
        states = root.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return
        yield root
        children = [root.getChildAtIndex(i) for i in range(root.childCount)]
    except Exception:
        return
    for child in children:
        yield from nodes(child, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP_NAME:
            return app
    return None


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def focused(app):
    for window in windows(app):
        for node in nodes(window):
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
    return None


def describe(node):
    if node is None:
        return "(nothing)"
    return "%s %r" % (node.getRoleName(), node.name)


DIALOG_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER}
# X keycodes of the standard keymap Xvfb starts with.
KEYCODES = {"Tab": 23, "Return": 36, "space": 65, "Escape": 9, "o": 32, "f": 41,
            "Control_L": 37, "Shift_L": 50, "F3": 69, "F4": 70, "F6": 72, "Up": 111,
            "Down": 116, "Left": 113, "Right": 114, "Home": 110, "End": 115}


def press(key, modifiers=()):
    """A key press and release synthesised by the AT-SPI registry."""
    for modifier in modifiers:
        pyatspi.Registry.generateKeyboardEvent(KEYCODES[modifier], None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(KEYCODES[key], None, pyatspi.KEY_PRESSRELEASE)
    for modifier in reversed(modifiers):
        pyatspi.Registry.generateKeyboardEvent(KEYCODES[modifier], None, pyatspi.KEY_RELEASE)
    time.sleep(0.15)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    time.sleep(0.3)


def unnamed_controls(app):
    missing = []
    for window in windows(app):
        for node in nodes(window):
            if node.getRole() in NAMED_ROLES and not (node.name or "").strip():
                parent = node.parent
                missing.append("%s in %s" % (describe(node), describe(parent)))
    return missing


def start_desktop(program, env, log):
    """A window manager, as on any desktop (it gives the keyboard back to the
    main window when a dialog closes), and the program under it."""
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    process = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    return manager, process


def stop_desktop(manager, process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
    manager.terminate()
