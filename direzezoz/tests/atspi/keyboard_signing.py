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
import sys
import time

import pyatspi

from atspi_driver import (DIALOG_ROLES, application, describe, fail, focused, nodes, press,
                          start_desktop, stop_desktop, type_text, unnamed_controls, wait_for,
                          windows)


def main():
    program, source, target, pin = sys.argv[1:5]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    log = open(os.path.join(os.path.dirname(target), "direzezoz.log"), "w")
    manager, process = start_desktop(program, env, log)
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
        # Enter presses the focused button, as Space does.
        press("Return")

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
        # The list is the saved file's: its level, not that of a revision on
        # the way to it, and no offer to add the proof it already has.
        wait_for("the saved file's level in the list", lambda: next(
            (n for w in windows(app) for n in nodes(w) if (n.name or "").startswith("Valid") and "PAdES-B-LTA" in n.name), None), 30)
        offer = next((n for w in windows(app) for n in nodes(w)
                      if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                      and (n.name or "").startswith("Add long-term proof")), None)
        if offer is not None:
            fail("the list offers long-term proof for a file at B-LTA: " + describe(offer))
        missing = unnamed_controls(app)
        if missing:
            fail("after signing, controls without a name: " + ", ".join(missing))
        print("signed with the keyboard alone: " + target, flush=True)
    finally:
        stop_desktop(manager, process)
    return 0


if __name__ == "__main__":
    sys.exit(main())
