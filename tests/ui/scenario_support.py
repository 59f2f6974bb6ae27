"""What the accessibility scenarios share: starting the programs a scenario needs, waiting for
them, finding the controls of an application on the accessibility bus and driving them with the
pointer and the keyboard.

A wait for something a program is to do has no time limit of its own. On a loaded machine a
program can take far longer than usual, and any limit short enough to matter fails there. So a
wait lasts as long as every program the scenario started and still needs runs; it ends at once,
saying how, when one of them ends; otherwise ctest's per-test timeout bounds it. Every 20 s it
says on the standard error what it waits for, so a scenario ended by that timeout shows where it
stood. Only a wait meant to end without its condition (a window that may or may not open, a
click that may have been lost) gives a limit, and it catches `TimedOut`.
"""
import collections
import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

import pyatspi

ROLE = pyatspi

# How often a long wait says what it waits for.
NOTICE_EVERY = 20.0
# How often a wait looks at its condition again.
POLL_EVERY = 0.1
# How much of a program's output a failure quotes.
TAIL_LINES = 30


class Failure(Exception):
    pass


class TimedOut(Failure):
    """A wait with a limit ended without its condition."""


# The programs the scenario has started and cannot go on without, oldest first.
_needed = []


def _wait(predicate, what, limit, needed, every=POLL_EVERY):
    started = time.monotonic()
    notice = NOTICE_EVERY
    while True:
        result = predicate()
        if result:
            return result
        for program in needed:
            if program.process.poll() is not None:
                raise Failure(program.describe_end("the scenario waited for " + what))
        waited = time.monotonic() - started
        if limit is not None and waited >= limit:
            raise TimedOut("%s did not come within %g s" % (what, limit))
        if waited >= notice:
            print("[wait] still waiting for %s after %d s" % (what, waited), file=sys.stderr, flush=True)
            notice += NOTICE_EVERY
        time.sleep(every)


def wait_for(predicate, what, limit=None, every=POLL_EVERY):
    """Returns the first true value of `predicate()`, looked at every `every` seconds for as long
    as the programs the scenario needs run. `what` completes "waiting for ...". `limit` (seconds)
    only for a wait meant to end without its condition: `TimedOut` when it passes."""
    if not _needed:
        raise RuntimeError("waiting for %s, but no program runs that could bring it about" % what)
    return _wait(predicate, what, limit, list(_needed), every)


class Program:
    """A program the scenario starts and needs until it stops it. Its output goes to `log` when
    given; otherwise it passes on to the scenario's standard error, and the last lines are kept
    to say why it ended."""

    def __init__(self, arguments, name=None, env=None, log=None, stdin=None):
        self.name = name or os.path.basename(arguments[0])
        self.log = log
        self._tail = collections.deque(maxlen=TAIL_LINES)
        self._reader = None
        try:
            if log:
                with open(log, "w", encoding="utf-8") as output:
                    self.process = subprocess.Popen(arguments, env=env, stdin=stdin, stdout=output,
                                                    stderr=subprocess.STDOUT)
            else:
                self.process = subprocess.Popen(arguments, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                                stderr=subprocess.STDOUT)
        except OSError as error:
            raise Failure("%s did not start: %s" % (self.name, error)) from error
        if not log:
            self._reader = threading.Thread(target=self._pass_on, daemon=True)
            self._reader.start()
        _needed.append(self)

    def _pass_on(self):
        for line in iter(self.process.stdout.readline, b""):
            text = line.decode("utf-8", errors="replace")
            self._tail.append(text)
            sys.stderr.write(text)
            sys.stderr.flush()

    def output_tail(self):
        if self.log:
            try:
                with open(self.log, encoding="utf-8", errors="replace") as handle:
                    return "".join(collections.deque(handle, maxlen=TAIL_LINES)).strip()
            except OSError:
                return ""
        if self._reader:
            # What it wrote before it ended is already in the pipe; a child of it that keeps the
            # pipe open must not hold the report up, so the reader gets only a moment.
            self._reader.join(5)
        return "".join(self._tail).strip()

    def describe_end(self, during=None):
        """How the program ended: "velka (pid 12) exited with code 3" or "... was killed by
        signal 11 (Segmentation fault)", then " while <during>" and the end of its output."""
        code = self.process.returncode
        if code is not None and code < 0:
            how = "was killed by signal %d (%s)" % (-code, signal.strsignal(-code))
        else:
            how = "exited with code %s" % code
        text = "%s (pid %d) %s" % (self.name, self.process.pid, how)
        if during:
            text += " while " + during
        tail = self.output_tail()
        if tail:
            text += "; the end of its output:\n" + tail
        return text

    def wait_for_exit(self, what=None):
        """Waits while the program runs, for it to end by itself, and returns its exit status. A
        program it depends on that ends first ends the wait too."""
        _wait(lambda: self.process.poll() is not None, what or "%s to finish" % self.name, None,
              [program for program in _needed if program is not self])
        self._forget()
        if self._reader:
            self._reader.join(5)
        return self.process.returncode

    def stop(self, grace=10):
        """Ends a program the scenario is done with: SIGTERM, then SIGKILL once `grace` seconds
        have passed."""
        self._forget()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(grace)
            except subprocess.TimeoutExpired:
                self.process.kill()
                # A killed process always ends; only the reaping is left.
                self.process.wait()

    def _forget(self):
        if self in _needed:
            _needed.remove(self)


def run_to_end(arguments, env=None):
    """Runs a program that does its work and ends, as long as it runs; fails unless it ends
    with exit status 0."""
    program = Program(arguments, "%s %s" % (os.path.basename(arguments[0]), " ".join(arguments[1:])), env)
    if program.wait_for_exit() != 0:
        raise Failure(program.describe_end())


# --- the application under test on the accessibility bus -------------------------------------------

def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def descendants(root, role=None, name=None, only_showing=True, enter=None):
    """The controls below `root` of that role and name (None: any). `enter`, when given, says
    which controls are looked at, with what lies inside them."""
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
                if enter is not None and not enter(child):
                    continue
            except Exception:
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


class App(Program):
    """An application under test, shown on the accessibility bus under one of `names`."""

    def __init__(self, program, arguments, names, env=None, log=None):
        full_env = dict(os.environ)
        full_env["QT_QPA_PLATFORM"] = "xcb"
        full_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        full_env["QT_ACCESSIBILITY"] = "1"
        full_env.update(env or {})
        self.env = full_env
        self.names = names
        super().__init__([program] + list(arguments), env=full_env, log=log)
        self.root = wait_for(self._find_app, "%s on the accessibility bus" % self.name)

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.name in self.names and app.childCount > 0:
                    return app
            except Exception:
                pass
        return None

    def find(self, role, name, limit=None):
        return wait_for(lambda: (descendants(self.root, role, name) or [None])[0], "%s %r" % (role, name), limit)

    def find_last(self, role, name):
        """The last match in the tree: a dialog's button rather than a toolbar's of the same name."""
        return wait_for(lambda: (descendants(self.root, role, name) or [None])[-1], "%s %r" % (role, name))

    def gone(self, role, name):
        """Waits for a shown control to go (a closing dialog, a row that leaves its list)."""
        wait_for(lambda: not descendants(self.root, role, name), "%s %r to go" % (role, name))

    def absent(self, role, name, settle=0.8):
        """Checks that a control is not shown once the application had `settle` seconds to show
        it: for what must not appear at all. A control that is to go is awaited with `gone`."""
        time.sleep(settle)
        if descendants(self.root, role, name):
            raise Failure("%r is shown" % name)

    def count(self, role):
        return len(descendants(self.root, role))

    def close(self):
        self.stop()


# --- the pointer and the keyboard --------------------------------------------------------------------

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

    # The same place read four times over 0.45 s: a pane slowed by a busy machine can skip a
    # frame or two while it still moves.
    first_read, last, readings = time.monotonic(), place(), 1

    def still():
        nonlocal first_read, last, readings
        now = place()
        if now != last:
            first_read, last, readings = time.monotonic(), now, 1
            return False
        readings += 1
        return readings >= 4 and time.monotonic() - first_read >= 0.45

    wait_for(still, "%r to stop moving" % acc.name)
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(acc):
    settled(acc)
    x, y, width, height = device_extents(acc)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"], check=True)


def press(acc):
    """Presses a control the way a user does: a click in its middle."""
    click(acc)


def type_into(acc, text):
    click(acc)
    time.sleep(0.2)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def key(combo):
    subprocess.run(["xdotool", "key", combo], check=True)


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


def run(scenarios):
    """The scripts' command line, `SCENARIO PROGRAM`: runs the scenario with the program under
    test. Exit status 0 is success; a failure is said on the standard error."""
    name, program = sys.argv[1], sys.argv[2]
    try:
        scenarios[name](program)
    except Failure as failure:
        print("FAILED: %s: %s" % (name, failure), file=sys.stderr, flush=True)
        sys.exit(1)
    print("passed:", name)
