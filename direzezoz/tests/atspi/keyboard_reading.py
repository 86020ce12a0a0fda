#!/usr/bin/python3
"""Reading a document in the real window with the keyboard alone, through AT-SPI.

Opens a PDF with Ctrl+O; finds a word with Ctrl+F and Enter, and checks that
the view went to the page where pdftotext first has the word and that the
count is read out; closes the find bar with Escape; then moves to the
document's bookmarks with the keyboard, opens one with Enter and checks that
the view went to the page the bookmark names.

usage: keyboard_reading.py PROGRAM INPUT_PDF WORD WORD_PAGE BOOKMARK BOOKMARK_PAGE LOG
"""

import os
import re
import sys
import time

import pyatspi

from atspi_driver import (DIALOG_ROLES, application, describe, fail, focused, nodes, press,
                          start_desktop, stop_desktop, type_text, unnamed_controls, wait_for,
                          windows)

PAGE_NAME = re.compile(r"^Page (\d+) of (\d+)$")


def shown_page(app):
    """The page the viewer says it shows, from its accessible name."""
    for window in windows(app):
        for node in nodes(window):
            match = PAGE_NAME.match(node.name or "")
            if match:
                return int(match.group(1))
    return None


def find_node(app, predicate):
    return next((n for w in windows(app) for n in nodes(w) if predicate(n)), None)


def main():
    program, source, word, word_page, bookmark, bookmark_page, log_path = sys.argv[1:8]
    word_page, bookmark_page = int(word_page), int(bookmark_page)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    log = open(log_path, "w")
    manager, process = start_desktop(program, env, log)
    try:
        app = wait_for("the application on the accessibility bus", application)
        wait_for("the keyboard in the window", lambda: focused(app) is not None, 30)
        press("o", ("Control_L",))
        wait_for("the file dialog", lambda: next(
            (w for w in windows(app) if w.getRole() in DIALOG_ROLES), None))
        type_text(source)
        press("Return")
        wait_for("page 1 on show", lambda: shown_page(app) == 1)
        print("document open", flush=True)

        # Find: Ctrl+F puts the keyboard in the find field.
        press("f", ("Control_L",))
        wait_for("the find field focused", lambda: (focused(app) is not None and
                                                    focused(app).name == "Find in document"), 10)
        type_text(word)
        press("Return")
        count = wait_for("the count of matches", lambda: find_node(
            app, lambda n: re.match(r"^1 of \d+", n.name or "") is not None))
        print("find: " + describe(count), flush=True)
        wait_for("the page of the first match (%d), on page %s" % (word_page, shown_page(app)),
                 lambda: shown_page(app) == word_page, 15)
        missing = unnamed_controls(app)
        if missing:
            fail("with the find bar open, controls without a name: " + ", ".join(missing))
        press("Escape")
        wait_for("the find bar closed", lambda: find_node(
            app, lambda n: n.name == "Find in document") is None, 10)

        # Bookmarks: F4 shows the side panel; Tab reaches its tabs, Right
        # turns to the Bookmarks tab, Tab goes into the outline.
        press("F4")
        tab = wait_for("the Bookmarks tab", lambda: find_node(
            app, lambda n: n.getRole() == pyatspi.ROLE_PAGE_TAB and n.name == "Bookmarks"))
        for _ in range(40):
            node = focused(app)
            if node is not None and node.name == "Side panel":
                break
            press("Tab")
        else:
            fail("Tab never reached the side panel's tabs; it ends on " + describe(focused(app)))
        press("Right")
        # Qt marks the tab the keyboard is on as focused, and names the tab
        # list after the tab on show.
        wait_for("the Bookmarks tab chosen", lambda: find_node(
            app, lambda n: n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and n.name == "Bookmarks"), 10)
        press("Tab")
        wait_for("the keyboard in the outline", lambda: focused(app) is not None and (
            focused(app).name == "Bookmarks" or focused(app).getRole() in (
                pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM)), 10)
        print("in the outline on " + describe(focused(app)), flush=True)
        # Down the outline to the bookmark, then Enter. The keyboard stays on
        # the tree; the item it is on is the selected one.
        tree = focused(app)

        def current_item():
            for node in nodes(tree):
                if node is not tree and node.getState().contains(pyatspi.STATE_SELECTED):
                    return node
            return None

        for _ in range(200):
            item = current_item()
            if item is not None and (item.name or "") == bookmark:
                break
            press("Down")
        else:
            fail("the outline never reached %r; it ends on %s" % (bookmark, describe(current_item())))
        print("on " + describe(current_item()), flush=True)
        press("Return")
        wait_for("the bookmark's page (%d), on page %s" % (bookmark_page, shown_page(app)),
                 lambda: shown_page(app) == bookmark_page, 15)
        missing = unnamed_controls(app)
        if missing:
            fail("with the side panel open, controls without a name: " + ", ".join(missing))
        print("read with the keyboard alone: found %r on page %d, bookmark %r on page %d"
              % (word, word_page, bookmark, bookmark_page), flush=True)
    finally:
        stop_desktop(manager, process)
    return 0


if __name__ == "__main__":
    sys.exit(main())
