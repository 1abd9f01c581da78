#!/usr/bin/python3
"""Reads a running Corvenna through the desktop's accessibility bus (AT-SPI), as a screen
reader does, and uses it the same way: it checks that every field of the main window is named
by its label, fills in the fields, presses the buttons through their actions, reads the message
boxes and the preview's picture, and saves the sheet through the save dialog.

Usage: screen_reader.py PROGRAM-PID SAVE-PATH NAME STREET ADDRESS2 CITY STATE ZIP

Run with Debian's python3, which has pyatspi (python3-pyatspi), on the session bus that the
program uses. Exits 0 when everything is heard as it should be; otherwise prints what was
wrong and the tree it read, and exits 1.
"""

import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# Bounded waits, in seconds: the program's start-up with a new office profile, a label run.
APPEAR_WAIT = 180
RUN_WAIT = 180
BOX_WAIT = 60

FIELD_NAMES = ["Name", "Street Address", "Address 2", "City", "State", "Zip"]

started = time.monotonic()


def say(message):
    print(f"screen reader [{time.monotonic() - started:.1f}s]: {message}", flush=True)


class Failed(Exception):
    pass


def attempt(function, *arguments):
    """A call to the program, which does not answer while its one thread is busy (a label run)."""
    try:
        return function(*arguments)
    except GLib.GError:
        return None


def wait_for(seconds, what, probe):
    deadline = time.monotonic() + seconds
    while True:
        found = attempt(probe)
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"no {what} after {seconds}s")
        time.sleep(0.2)


def the_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def elements(root):
    """Every element under root, fresh from the program (no cached names or descriptions)."""
    root.clearCache()
    found = []
    pending = [root]
    while pending:
        node = pending.pop()
        found.append(node)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        pending.extend(reversed([child for child in children if child is not None]))
    return found


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name=None, visible=True):
    return [
        node
        for node in elements(root)
        if node.getRole() == role
        and (name is None or node.name == name)
        and (not visible or showing(node))
    ]


def one(root, role, name):
    found = find(root, role, name)
    if len(found) != 1:
        raise Failed(f"{len(found)} showing {Atspi.Role(role).value_nick} named {name!r}")
    return found[0]


def window_with(application, role):
    """The program's showing window, titled with the product name, that holds an element of role."""
    windows = [application.getChildAtIndex(i) for i in range(application.childCount)]
    for window in windows:
        if window is None or window.name != "Corvenna":
            continue
        if showing(window) and find(window, role):
            return window
    return None


def press(button):
    """The button's own action, as a screen reader user presses it."""
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise Failed(f"button {button.name!r} has no press action (only {names})")
    action.doAction(names.index("Press"))


def labels_of(node):
    return [
        relation.getTarget(i)
        for relation in node.getRelationSet()
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
        for i in range(relation.getNTargets())
    ]


def dump(root):
    def walk(node, depth):
        try:
            role = node.getRoleName()
            states = "" if showing(node) else " (not showing)"
            print(f"{'  ' * depth}{role} {node.name!r} {node.description!r}{states}")
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child, depth + 1)
        except GLib.GError as error:
            print(f"{'  ' * depth}(unreadable: {error})")

    walk(root, 0)


def answer_box(application, heard_text, button):
    """Waits for a message box: an alert named by the application title whose label is the
    text. Presses the named button and waits until the box is gone."""

    def box():
        for alert in find(application, pyatspi.ROLE_ALERT):
            texts = [label.name for label in find(alert, pyatspi.ROLE_LABEL) if label.name]
            if alert.name == "Corvenna" and texts == [heard_text]:
                return alert
        return None

    alert = wait_for(BOX_WAIT, f"message box saying {heard_text!r}", box)
    say(f"alert {alert.name!r} says {heard_text!r}")
    press(one(alert, pyatspi.ROLE_PUSH_BUTTON, button))
    wait_for(BOX_WAIT, f"closing of the box saying {heard_text!r}", lambda: not box())


def check_fields(main):
    fields = find(main, pyatspi.ROLE_TEXT)
    names = [field.name for field in fields]
    if names != FIELD_NAMES:
        raise Failed(f"the main window's fields are heard as {names}, expected {FIELD_NAMES}")
    for field in fields:
        # Labelled by its own label (whose text keeps its blanks and colon) and by the frame.
        captions = [
            label.name for label in labels_of(field) if label.getRole() == pyatspi.ROLE_LABEL
        ]
        if [caption.strip() for caption in captions] != [field.name + ":"]:
            raise Failed(f"field {field.name!r} is labelled by {captions}")
    say(f"the fields are heard as {names}, each labelled by its caption")
    return fields


def save_as(application, path):
    """Through the save dialog: the name typed into its file name field, then "Save"."""

    def dialog():
        return [node for node in find(application, pyatspi.ROLE_DIALOG) if node.name == "Save File"]

    save_dialog = wait_for(BOX_WAIT, "save dialog", dialog)[0]
    edits = [
        node
        for node in find(save_dialog, pyatspi.ROLE_TEXT)
        if any("name" in label.name.lower() for label in labels_of(node))
    ]
    if len(edits) != 1:
        raise Failed(f"{len(edits)} file name fields in the save dialog")
    edits[0].queryEditableText().setTextContents(path)
    press(one(save_dialog, pyatspi.ROLE_PUSH_BUTTON, "Save"))
    wait_for(BOX_WAIT, "closing of the save dialog", lambda: not dialog())


def main(arguments):
    pid = int(arguments[0])
    save_path = arguments[1]
    address = arguments[2:8]
    label_lines = [address[0], address[1], address[2], f"{address[3]}, {address[4]} {address[5]}"]
    application = None
    try:
        application = wait_for(
            APPEAR_WAIT, f"program {pid} on the bus", lambda: the_application(pid)
        )
        say(f"the program is on the bus as {application.name!r}")
        main_window = wait_for(
            APPEAR_WAIT,
            "main window with its fields",
            lambda: window_with(application, pyatspi.ROLE_TEXT),
        )

        fields = check_fields(main_window)
        for field, text in zip(fields, address):
            if not field.queryEditableText().setTextContents(text):
                raise Failed(f"could not type into {field.name!r}")
        typed = [field.queryText().getText(0, -1) for field in fields]
        if typed != address:
            raise Failed(f"the fields hold {typed}, expected {address}")
        say("the address is typed in")

        # A question of the main window: "Help", answered No.
        press(one(main_window, pyatspi.ROLE_PUSH_BUTTON, "Help"))
        help_text = (
            "The Word document that is created with this software is compatible with Avery 5160 "
            "and 8160 labels. Would you like to see what these labels look like?"
        )

        def help_box():
            for alert in find(application, pyatspi.ROLE_ALERT):
                texts = [label.name for label in find(alert, pyatspi.ROLE_LABEL) if label.name]
                if alert.name == "Corvenna" and len(texts) == 1 and texts[0].startswith(help_text):
                    return alert
            return None

        alert = wait_for(BOX_WAIT, "help question", help_box)
        say(f"alert {alert.name!r} asks the help question")
        press(one(alert, pyatspi.ROLE_PUSH_BUTTON, "No"))
        wait_for(BOX_WAIT, "closing of the help question", lambda: not help_box())

        # The run, and the preview that takes the main window's place.
        press(one(main_window, pyatspi.ROLE_PUSH_BUTTON, "Start Creating Template"))
        sheet = wait_for(
            RUN_WAIT,
            "label sheet in the preview",
            lambda: next(iter(find(application, pyatspi.ROLE_IMAGE, "Label sheet preview")), None),
        )
        expected = "Every label reads:\n" + "\n".join(label_lines)
        # Described before the window is shown, so a screen reader never hears it empty.
        sheet.clearCache()
        heard = sheet.description
        if heard != expected:
            raise Failed(f"the sheet is described as {heard!r}, expected {expected!r}")
        say(f"the sheet is heard as {sheet.name!r}: {heard!r}")
        for bar in ("Move sheet left or right", "Move sheet up or down"):
            one(application, pyatspi.ROLE_SCROLL_BAR, bar)
        say("the scroll bars are named for the way they move the sheet")

        # Saving, to a new file and then over it: the dialog, the question, the completion.
        preview = window_with(application, pyatspi.ROLE_IMAGE)
        press(one(preview, pyatspi.ROLE_PUSH_BUTTON, "Save Results To Word File"))
        save_as(application, save_path)
        answer_box(application, "Done.", "OK")
        press(one(preview, pyatspi.ROLE_PUSH_BUTTON, "Save Results To Word File"))
        save_as(application, save_path)
        answer_box(application, f"Are you sure you wish to overwrite {save_path} ?", "Yes")
        answer_box(application, "Done.", "OK")
        say("passed")
        return 0
    except (Failed, GLib.GError) as error:
        print(f"screen reader: FAILED: {error}", file=sys.stderr, flush=True)
        if application is not None:
            print("screen reader: the tree as read:", file=sys.stderr, flush=True)
            attempt(dump, application)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
