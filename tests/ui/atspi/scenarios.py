#!/usr/bin/python3
"""Drives the History and Inbox windows of the harness through the accessibility bus, as a
screen reader or a user would: controls are found by role and name, pressed, and typed into.

    scenarios.py SCENARIO HARNESS

Runs inside a private D-Bus session on an X server named by DISPLAY. Exit status 0 is success.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

HARNESS = None


class Failure(Exception):
    pass


def wait_for(predicate, what, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def descendants(root, role=None, name=None, only_showing=True):
    found = []
    # Menus opened later add their items under nodes whose children the library has cached.
    try:
        root.clearCache()
    except Exception:
        pass

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is None:
                continue
            try:
                matches = (role is None or child.getRole() == role) and (name is None or child.name == name)
            except Exception:
                matches = False
            if matches and (not only_showing or showing(child)):
                found.append(child)
            walk(child, depth + 1)

    walk(root, 0)
    return found


class App:
    def __init__(self, *arguments, extra_env=None):
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env.update(extra_env or {})
        self.env = env
        self.process = subprocess.Popen([HARNESS] + list(arguments), env=env)
        self.root = wait_for(self._find_app, "the harness on the accessibility bus", 20)

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name in ("velka_ui_harness", "Velka", "velka"):
                try:
                    if app.childCount > 0:
                        return app
                except Exception:
                    pass
        return None

    def find(self, role, name, timeout=10.0):
        return wait_for(lambda: (descendants(self.root, role, name) or [None])[0], "%s %r" % (role, name), timeout)

    def find_last(self, role, name, timeout=10.0):
        """The last match in the tree: a dialog's button rather than a toolbar's of the same name."""
        return wait_for(lambda: (descendants(self.root, role, name) or [None])[-1], "%s %r" % (role, name), timeout)

    def absent(self, role, name, settle=0.8):
        time.sleep(settle)
        if descendants(self.root, role, name):
            raise Failure("%r is still shown" % name)

    def count(self, role):
        return len(descendants(self.root, role))

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def press(acc):
    """Presses a control the way a user does: a click in its middle."""
    click(acc)


# The accessibility bus gives places in the application's own units; under QT_SCALE_FACTOR the
# screen has that many pixels for each of them.
SCALE = float(os.environ.get("QT_SCALE_FACTOR") or 1)


def device_extents(acc):
    """The control's rectangle in screen pixels: x, y, width, height."""
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (round(e.x * SCALE), round(e.y * SCALE), round(e.width * SCALE), round(e.height * SCALE))


def settled(acc):
    """The control's place once it has stopped moving. A wheel turn starts a short flick of the
    pane, and a click that lands while the pane still moves only stops it: nothing is pressed."""
    def place():
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    # Three equal readings in a row: a pane slowed by a busy machine can skip a frame or two
    # while it still moves.
    last, still = place(), 0
    deadline = time.time() + 10
    while time.time() < deadline:
        time.sleep(0.15)
        now = place()
        still = still + 1 if now == last else 0
        if still == 3:
            return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        last = now
    raise Failure("%r kept moving" % acc.name)


def click(acc):
    settled(acc)
    x, y, width, height = device_extents(acc)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"], check=True)


def type_into(acc, text):
    click(acc)
    time.sleep(0.2)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def key(combo):
    subprocess.run(["xdotool", "key", combo], check=True)


ROLE = pyatspi


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(title):
    """Asks the shown window titled `title` to close, as its title bar's close button does."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True).stdout.split()
    if not found:
        raise Failure("no window %r to close" % title)
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    for window in found:
        event = _ClientMessage(type=33, window=int(window), format=32,
                               message_type=xlib.XInternAtom(display, b"WM_PROTOCOLS", 0))
        event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def history_window():
    app = App("--screen", "history")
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
        app.absent(ROLE.ROLE_ALERT, "Recording deleted")
    finally:
        app.close()


def history_empty_import_cancel():
    app = App("--screen", "history", "--state", "empty")
    try:
        app.find(ROLE.ROLE_FRAME, "History")
        app.find(ROLE.ROLE_LABEL, "No Recordings Yet")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Import Audio or Video\u2026"))
        cancel = app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel")
        press(cancel)
        app.absent(ROLE.ROLE_PUSH_BUTTON, "Cancel")
        app.absent(ROLE.ROLE_PUSH_BUTTON, "OK")
        # Ctrl+O opens the picker again from the empty state.
        click(app.find(ROLE.ROLE_FRAME, "History"))
        key("ctrl+o")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel"))
        app.absent(ROLE.ROLE_PUSH_BUTTON, "OK")
    finally:
        app.close()


def compact_history():
    app = App("--screen", "compact-history")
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
        app.absent(ROLE.ROLE_TEXT, "Search history")
    finally:
        app.close()


def inbox():
    app = App("--screen", "inbox", "--state", "all-archived")
    try:
        app.find(ROLE.ROLE_LABEL, "Inbox")
        app.find(ROLE.ROLE_LABEL, "No Active Items")
        press(app.find(ROLE.ROLE_PAGE_TAB, "Archived"))
        app.find(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
        app.absent(ROLE.ROLE_LABEL, "No Active Items")
        press(app.find(ROLE.ROLE_PAGE_TAB, "Active"))
        app.find(ROLE.ROLE_LABEL, "No Active Items")
    finally:
        app.close()

    app = App("--screen", "inbox")
    try:
        row = app.find(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
        click(row)
        app.find(ROLE.ROLE_LABEL, "Inbox Item")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Archive"))
        app.find(ROLE.ROLE_LABEL, "Inbox")
        app.absent(ROLE.ROLE_LIST_ITEM, "Remember to send the contract draft to legal before Friday.")
    finally:
        app.close()


def app_history_window():
    """The application itself (HARNESS is `velka`): a second launch with --history, as the desktop
    entry's action runs it, opens the History window of the running instance. Closed, the window
    goes without taking the application with it (its controls are not reported to the
    accessibility bus while they are torn down), and opens again."""
    home = tempfile.mkdtemp(prefix="velka-atspi-")
    env = {"HOME": home, "VELKA_AUDIO_INPUT_MODE": "test",
           "QT_LOGGING_RULES": "com.velka.Velka.*.debug=false"}
    for key, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                        ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(home, folder)
        os.makedirs(env[key], mode=0o700)
    app = App(extra_env=env)
    try:
        app.absent(ROLE.ROLE_FRAME, "History", settle=0.5)
        second = subprocess.run([HARNESS, "--history"], env=app.env, timeout=30)
        if second.returncode != 0:
            raise Failure("the second launch ended with %d" % second.returncode)
        app.find(ROLE.ROLE_FRAME, "History", timeout=20)
        app.find(ROLE.ROLE_TEXT, "Search")
        close_window("History")
        app.absent(ROLE.ROLE_FRAME, "History", settle=2.0)
        if app.process.poll() is not None:
            raise Failure("velka ended with %d when the History window closed" % app.process.returncode)
        again = subprocess.run([HARNESS, "--history"], env=app.env, timeout=30)
        if again.returncode != 0:
            raise Failure("the launch after closing ended with %d" % again.returncode)
        app.find(ROLE.ROLE_FRAME, "History", timeout=20)
        if app.process.poll() is not None:
            raise Failure("velka ended with %d" % app.process.returncode)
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
    name, HARNESS = sys.argv[1], sys.argv[2]
    try:
        SCENARIOS[name]()
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        sys.exit(1)
    print("passed:", name)
