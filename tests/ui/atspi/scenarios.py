#!/usr/bin/python3
"""Drives the History and Inbox windows of the harness through the accessibility bus, as a
screen reader or a user would: controls are found by role and name, pressed, and typed into.

    scenarios.py SCENARIO HARNESS

Runs inside a private D-Bus session on an X server named by DISPLAY. Exit status 0 is success.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from scenario_support import App, Failure, ROLE, click, close_window, key, press, run, run_to_end, type_into, wait_for  # noqa: E402,E501


def harness(program, *arguments, extra_env=None):
    return App(program, arguments, ("velka_ui_harness", "Velka", "velka"), extra_env)


def history_window(program):
    app = harness(program, "--screen", "history")
    try:
        app.find(ROLE.ROLE_FRAME, "History")
        rows_before = app.count(ROLE.ROLE_LIST_ITEM)
        if rows_before < 5:
            raise Failure("expected the fixture recordings, saw %d rows" % rows_before)
        search = app.find(ROLE.ROLE_TEXT, "Search")
        type_into(search, "dentist")
        row = app.find(ROLE.ROLE_LIST_ITEM, "Call the dentist.")
        wait_for(lambda: app.count(ROLE.ROLE_LIST_ITEM) == 1, "the search to leave one row")

        click(row)
        play = app.find(ROLE.ROLE_PUSH_BUTTON, "Play")
        press(play)
        pause = app.find(ROLE.ROLE_PUSH_BUTTON, "Pause")
        press(pause)
        app.find(ROLE.ROLE_PUSH_BUTTON, "Play")

        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Delete\u2026"))
        time.sleep(0.5)
        press(app.find_last(ROLE.ROLE_PUSH_BUTTON, "Delete"))
        app.find(ROLE.ROLE_ALERT, "Recording deleted")
        wait_for(lambda: app.count(ROLE.ROLE_LIST_ITEM) == 0, "the deleted row to go")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Undo"))
        app.find(ROLE.ROLE_LIST_ITEM, "Call the dentist.")
        app.gone(ROLE.ROLE_ALERT, "Recording deleted")
    finally:
        app.close()


def history_empty_import_cancel(program):
    app = harness(program, "--screen", "history", "--state", "empty")
    try:
        app.find(ROLE.ROLE_FRAME, "History")
        app.find(ROLE.ROLE_LABEL, "No Recordings Yet")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Import Audio or Video\u2026"))
        cancel = app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel")
        press(cancel)
        app.gone(ROLE.ROLE_PUSH_BUTTON, "Cancel")
        # No alert follows a cancelled choice.
        app.absent(ROLE.ROLE_PUSH_BUTTON, "OK")
        # Ctrl+O opens the picker again from the empty state.
        click(app.find(ROLE.ROLE_FRAME, "History"))
        key("ctrl+o")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel"))
        app.gone(ROLE.ROLE_PUSH_BUTTON, "Cancel")
        app.absent(ROLE.ROLE_PUSH_BUTTON, "OK")
    finally:
        app.close()


def compact_history(program):
    app = harness(program, "--screen", "compact-history")
    try:
        app.find(ROLE.ROLE_LABEL, "History")
        click(app.find(ROLE.ROLE_LIST_ITEM, "Call the dentist."))
        app.find(ROLE.ROLE_LABEL, "Recording")
        back = app.find(ROLE.ROLE_PUSH_BUTTON, "Back")
        press(back)
        app.find(ROLE.ROLE_LABEL, "History")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Back"))
        # Closed: the Now screen's navigation rows are back.
        app.find(ROLE.ROLE_PUSH_BUTTON, "Inbox")
        app.gone(ROLE.ROLE_TEXT, "Search history")
    finally:
        app.close()


def inbox(program):
    app = harness(program, "--screen", "inbox", "--state", "all-archived")
    try:
        app.find(ROLE.ROLE_LABEL, "Inbox")
        app.find(ROLE.ROLE_LABEL, "No Active Items")
        press(app.find(ROLE.ROLE_PAGE_TAB, "Archived"))
        app.find(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
        app.gone(ROLE.ROLE_LABEL, "No Active Items")
        press(app.find(ROLE.ROLE_PAGE_TAB, "Active"))
        app.find(ROLE.ROLE_LABEL, "No Active Items")
    finally:
        app.close()

    app = harness(program, "--screen", "inbox")
    try:
        row = app.find(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
        click(row)
        app.find(ROLE.ROLE_LABEL, "Inbox Item")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Archive"))
        app.find(ROLE.ROLE_LABEL, "Inbox")
        app.gone(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
    finally:
        app.close()


def app_history_window(program):
    """The application itself (the program is `velka`): a second launch with --history, as the desktop
    entry's action runs it, opens the History window of the running instance. Closed, the window
    goes without taking the application with it (its controls are not reported to the
    accessibility bus while they are torn down), and opens again."""
    home = tempfile.mkdtemp(prefix="velka-atspi-")
    env = {"HOME": home, "VELKA_AUDIO_INPUT_MODE": "test",
           "QT_LOGGING_RULES": "com.velka.Velka.*.debug=false"}
    for variable, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                             ("XDG_RUNTIME_DIR", "runtime")):
        env[variable] = os.path.join(home, folder)
        os.makedirs(env[variable], mode=0o700)
    app = harness(program, extra_env=env)
    try:
        app.absent(ROLE.ROLE_FRAME, "History", settle=0.5)
        run_to_end([program, "--history"], env=app.env)
        app.find(ROLE.ROLE_FRAME, "History")
        app.find(ROLE.ROLE_TEXT, "Search")
        close_window("History")
        app.gone(ROLE.ROLE_FRAME, "History")
        # A quit that the closing set off has a moment to happen.
        time.sleep(1.0)
        if app.process.poll() is not None:
            raise Failure(app.describe_end("the History window closed"))
        run_to_end([program, "--history"], env=app.env)
        app.find(ROLE.ROLE_FRAME, "History")
        if app.process.poll() is not None:
            raise Failure(app.describe_end())
    finally:
        app.close()
        shutil.rmtree(home, ignore_errors=True)


SCENARIOS = {
    "app_history_window": app_history_window,
    "history_window": history_window,
    "history_empty_import_cancel": history_empty_import_cancel,
    "compact_history": compact_history,
    "inbox": inbox,
}

if __name__ == "__main__":
    run(SCENARIOS)
