#!/usr/bin/python3
"""The real window as a screen-reader user meets it, through AT-SPI.

Starts `direzezoz` on the display it is given (Xvfb) with Qt's AT-SPI bridge
on, then, only through the accessibility tree and key events the AT-SPI
registry synthesises: checks that every shown push button, check box, link
and box has a name; opens a PDF with Ctrl+O and the file dialog; moves with
Tab to the certificate's Sign; types the token's PIN; saves with the save
dialog; and waits for the signed file and the notice the screen reader
hears. Exits non-zero with the reason on any failure.

usage: keyboard_signing.py PROGRAM INPUT_PDF OUTPUT_PDF PIN
"""

import os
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
KEYCODES = {"Tab": 23, "Return": 36, "space": 65, "Escape": 9, "o": 32,
            "Control_L": 37, "Shift_L": 50}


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
                missing.append(describe(node))
    return missing


def main():
    program, source, target, pin = sys.argv[1:5]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    log = open(os.path.join(os.path.dirname(target), "direzezoz.log"), "w")
    # A window manager, as on any desktop: it gives the keyboard back to
    # the main window when a dialog closes.
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    process = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for("the application on the accessibility bus", application)
        # The token's certificate card: its Sign is what the keyboard must reach.
        sign = wait_for("the certificate's Sign button", lambda: next(
            (n for w in windows(app) for n in nodes(w)
             if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and (n.name or "").startswith("Sign: ")),
            None))
        missing = unnamed_controls(app)
        if missing:
            fail("controls without a name: " + ", ".join(missing))
        # The window takes the keyboard: the screen reader's focus request.
        wait_for("the keyboard in the window", lambda: focused(app) is not None, 10)
        start = focused(app)
        # The keyboard starts where a document comes in, announced as a button.
        if start.getRole() != pyatspi.ROLE_PUSH_BUTTON or start.name != "Open a PDF document":
            fail("the keyboard starts on " + describe(start) + ", not on the drop zone")

        press("o", ("Control_L",))
        dialog = wait_for("the file dialog", lambda: next(
            (w for w in windows(app) if w.getRole() in DIALOG_ROLES), None))
        print("file dialog: " + describe(dialog), flush=True)
        type_text(source)
        press("Return")
        wait_for("the page view", lambda: next(
            (n for w in windows(app) for n in nodes(w) if (n.name or "").startswith("Page 1 of ")), None))
        print("document open", flush=True)
        for _ in range(50):
            if (describe(focused(app))).find("Page 1 of ") >= 0:
                break
            time.sleep(0.2)
        else:
            fail("the keyboard is not on the page view but on " + describe(focused(app)))

        # Tab to the Sign button, as a keyboard user does.
        for _ in range(30):
            node = focused(app)
            if node is not None and (node.name or "").startswith("Sign: "):
                break
            press("Tab")
        else:
            fail("Tab never reached Sign; it ends on " + describe(focused(app)))
        print("on " + describe(focused(app)), flush=True)
        press("space")

        pin_dialog = wait_for("the PIN dialog", lambda: next(
            (w for w in windows(app) if w.getRole() in DIALOG_ROLES), None))
        print("PIN dialog: " + describe(pin_dialog), flush=True)
        missing = unnamed_controls(app)
        if missing:
            fail("in the PIN dialog, controls without a name: " + ", ".join(missing))
        type_text(pin)
        press("Return")

        save = wait_for("the save dialog", lambda: next(
            (w for w in windows(app)
             if w.getRole() == pyatspi.ROLE_DIALOG and w is not pin_dialog and w.name != pin_dialog.name),
            None), 60)
        print("save dialog: " + describe(save), flush=True)
        # The suggested name is selected in the name field: typed over.
        type_text(target)
        press("Return")

        wait_for("the signed file", lambda: os.path.exists(target) and os.path.getsize(target) > 0, 90)
        wait_for("the notice", lambda: next(
            (n for w in windows(app) for n in nodes(w) if n.name == "Document signed!"), None), 30)
        missing = unnamed_controls(app)
        if missing:
            fail("after signing, controls without a name: " + ", ".join(missing))
        print("signed with the keyboard alone: " + target, flush=True)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        manager.terminate()
    return 0


if __name__ == "__main__":
    sys.exit(main())
