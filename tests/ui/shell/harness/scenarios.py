#!/usr/bin/python3
"""Drives the tray popup, the main window, the recording overlay and the model switcher through
the accessibility bus, as a screen reader or a user would: controls are found by role and name,
pressed, and typed into.

    scenarios.py SCENARIO HARNESS

The application itself (VELKA_APP_BINARY) shows its start, tray and menus, with a private home;
the harness shows the overlay and the switcher over fakes. Runs inside a private D-Bus session on
an X server named by DISPLAY. Exit status 0 is success.
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from scenario_support import (App, Failure, Program, ROLE, TimedOut, click, descendants, device_extents, key,  # noqa: E402
                              run, settled, wait_for)

# A D-Bus call waits for its answer as long as the bus and the program it calls run: the bus
# answers with an error at once when that program goes.
NO_CALL_TIMEOUT = GLib.MAXINT32


def state_of(acc, state):
    try:
        return acc.getState().contains(state)
    except Exception:
        return False


def harness(program, *arguments):
    return App(program, arguments, ("velka_shell_harness",))


def velka(home, extra_env=None):
    # The single-instance lock lives in the runtime folder: one of its own per test.
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = {
        "XDG_RUNTIME_DIR": runtime,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "VELKA_AUDIO_INPUT_MODE": "test",
    }
    env.update(extra_env or {})
    return App(os.environ["VELKA_APP_BINARY"], [], ("Velka", "velka"), env, log=os.path.join(home, "velka.log"))


def center(acc):
    x, y, width, height = device_extents(acc)
    return x + width // 2, y + height // 2


def click_at(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


def read_defaults(home):
    path = os.path.join(home, ".config", "Velka", "defaults.json")
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def stored_value(defaults, key_name):
    entry = defaults.get(key_name)
    if isinstance(entry, dict):
        return entry.get("value")
    return entry


def main_window(app):
    """The main window's frame, with the Setup window a first start opens moved off it."""
    frame = app.find(ROLE.ROLE_FRAME, "Velka")
    try:
        # Whether it opens depends on the machine (what dictation lacks there): a short look.
        app.find(ROLE.ROLE_FRAME, "Velka Setup", limit=5)
        subprocess.run(["xdotool", "search", "--name", "^Velka Setup$", "windowmove", "--sync", "460", "0"],
                       check=False)
        time.sleep(0.3)
    except TimedOut:
        pass
    return frame


def choose_from_menu(app, button_name, item_name):
    """Opens a menu button's menu and chooses an item; the button then reads the chosen title.
    Qt keeps closed menus' items on the bus, and two menus may hold the same title: the item is
    the one of that name next to where the menu opened, at the pointer."""
    button = app.find(ROLE.ROLE_PUSH_BUTTON, button_name)
    bx, by = center(button)
    click(button)
    time.sleep(0.5)

    def nearest():
        best = None
        for item in descendants(app.root, ROLE.ROLE_MENU_ITEM, item_name, only_showing=False):
            try:
                x, y, width, height = device_extents(item)
            except Exception:
                continue
            if width <= 0 or height <= 0:
                continue
            distance = abs(x - bx) + abs(y - by)
            if best is None or distance < best[0]:
                best = (distance, item)
        return best[1] if best else None

    click(wait_for(nearest, "the menu item %r" % item_name))
    app.find(ROLE.ROLE_PUSH_BUTTON, item_name)


# --- the application itself ----------------------------------------------------------------------

def trayless_start_and_menus(_harness):
    home = tempfile.mkdtemp(prefix="velka-shell-")
    try:
        # No tray on this display: the main window opens at start. Qt puts only the first menu a
        # process opens on the accessibility bus, so each menu gets a start of its own.
        app = velka(home)
        try:
            main = main_window(app)
            scroll(main)
            app.find(ROLE.ROLE_PUSH_BUTTON, "History")
            choose_from_menu(app, "Auto", "German")
        finally:
            app.close()
        app = velka(home)
        try:
            scroll(main_window(app))
            app.find(ROLE.ROLE_PUSH_BUTTON, "German")
            choose_from_menu(app, "Off", "Polish")
        finally:
            app.close()
        defaults = read_defaults(home)
        if stored_value(defaults, "transcription.language.option") != "de":
            raise Failure("the language was not stored: %r" % defaults.get("transcription.language.option"))
        transforms = [stored_value(defaults, k) for k in defaults if "transform" in k.lower()]
        if "polish" not in transforms:
            raise Failure("the transform was not stored: %r" % transforms)
    finally:
        shutil.rmtree(home, ignore_errors=True)


WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def run_watcher(registry_file):
    """A panel's StatusNotifierWatcher on the session bus: notes every item that registers."""
    items = []
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            if not service.startswith("/"):
                items.append(service)
            else:
                items.append(sender + service)
            with open(registry_file, "w", encoding="utf-8") as handle:
                handle.write("\n".join(items))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_bus(connection, name):
        connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     on_bus, lambda *a: open(registry_file + ".ready", "w").close(), None)
    GLib.MainLoop().run()


@contextlib.contextmanager
def velka_with_tray_popup(prefix):
    """The real application beside a panel's tray watcher, its main window up and its tray icon
    clicked from a panel at the screen's bottom right: the popup is opening."""
    home = tempfile.mkdtemp(prefix=prefix)
    registry = os.path.join(home, "tray-items")
    watcher = Program([sys.executable, os.path.abspath(__file__), "--watcher", registry], "the tray watcher")
    app = None
    try:
        wait_for(lambda: os.path.exists(registry + ".ready"), "the tray watcher")
        app = velka(home)
        main_window(app)
        service = wait_for(lambda: os.path.exists(registry) and open(registry).read().strip(), "the tray icon")
        width, height = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                       check=True).stdout.split()
        subprocess.run(["xdotool", "mousemove", str(int(width) - 1), str(int(height) - 1)], check=True)
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        name, _, path = service.partition("/")
        bus.call_sync(name, "/" + path if path else "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      GLib.Variant("(ii)", (640, 10)), None, Gio.DBusCallFlags.NONE, NO_CALL_TIMEOUT, None)
        yield app, (int(width), int(height))
    finally:
        if app:
            app.close()
        watcher.stop()
        shutil.rmtree(home, ignore_errors=True)


def tray_popup_more_history(_harness):
    with velka_with_tray_popup("velka-shell-") as (app, screen):
        # The popup opens upwards and then fills in its status: all of it stays on the screen.
        popup = frame_of(app, "Velka", "Current Setup")
        settled(popup)
        x, y, width, height = device_extents(popup)
        if x < 0 or y < 0 or x + width > screen[0] or y + height > screen[1]:
            raise Failure("the popup at %d,%d %dx%d runs off the %dx%d screen" % (x, y, width, height, *screen))
        # Its utility bar and "More" menu (the main window has a "More" menu too).
        app.find(ROLE.ROLE_PUSH_BUTTON, "Open Velka")

        def popup_more():
            app.root.clearCache()
            for i in range(app.root.childCount):
                frame = app.root.getChildAtIndex(i)
                if frame is not None and descendants(frame, ROLE.ROLE_PUSH_BUTTON, "Open Velka"):
                    return (descendants(frame, ROLE.ROLE_PUSH_BUTTON, "More") or [None])[0]
            return None
        click(wait_for(popup_more, "the popup's More menu"))
        click(app.find(ROLE.ROLE_MENU_ITEM, "History"))
        # The main window now shows the History screen instead of the Now screen.
        app.find(ROLE.ROLE_TEXT, "Search history")
        app.gone(ROLE.ROLE_PUSH_BUTTON, "Open Velka")


# --- the whole application, as a new user meets it -------------------------------------------------

class Keyring(Program):
    """An unlocked keyring of the private session, where velka keeps Velka Cloud's tokens; its
    files stay in the test's home."""

    def __init__(self, env):
        super().__init__(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=env,
                         stdin=subprocess.PIPE)
        self.process.stdin.write(b"velka-walkthrough")
        self.process.stdin.close()
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def owned():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.freedesktop.secrets",)), None,
                                  Gio.DBusCallFlags.NONE, NO_CALL_TIMEOUT, None)
            return reply.unpack()[0]
        wait_for(owned, "the keyring on the session bus")

    def close(self):
        self.stop()


class FakeVelkaCloud:
    """Velka Cloud on 127.0.0.1, answering as the service does: the installation gets its tokens,
    a transcription its text. Each reply closes its connection."""

    TRANSCRIPT = b'{"text":"Hello comma world period","mode":"quality","provider":"fake"}'
    TOKENS = b'{"access_token":"walk-access","access_token_expires_in":3600,"refresh_token":"walk-refresh"}'

    def __init__(self):
        import http.server
        import threading
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                path = self.path.split("?")[0]
                requests.append(path)
                body = {"/v1/installations": FakeVelkaCloud.TOKENS,
                        "/v1/transcriptions": FakeVelkaCloud.TRANSCRIPT}.get(path)
                self.send_response(200 if body else 404)
                body = body or b'{"error":"not found"}'
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


class Shots:
    """With VELKA_SHOTS_DIR set, saves a PNG of each named window as the walkthrough meets it."""

    def __init__(self, prefix):
        self.folder = os.environ.get("VELKA_SHOTS_DIR")
        self.prefix = prefix

    def take(self, name, frame):
        if not self.folder:
            return
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        # No hover or tooltip in the picture; the last change drawn.
        root = Gdk.get_default_root_window()
        subprocess.run(["xdotool", "mousemove", str(root.get_width() - 1), str(root.get_height() - 1)], check=False)
        time.sleep(0.8)
        x, y, width, height = device_extents(frame)
        pixbuf = Gdk.pixbuf_get_from_window(root, x, y, width, height)
        if pixbuf is not None:
            os.makedirs(self.folder, exist_ok=True)
            pixbuf.savev(os.path.join(self.folder, "app-%s-%s.png" % (name, self.prefix)), "png", [], [])


def frame_of(app, name, containing=None):
    """The showing frame called `name` (with a descendant called `containing` when given)."""
    def find():
        app.root.clearCache()
        for i in range(app.root.childCount):
            frame = app.root.getChildAtIndex(i)
            try:
                if frame is not None and frame.name == name and state_of(frame, pyatspi.STATE_SHOWING) \
                        and (containing is None or descendants(frame, None, containing)):
                    return frame
            except Exception:
                pass
        return None
    return wait_for(find, "the window %r" % name)


def do_action(acc, wanted=("toggle", "press", "click")):
    """Runs a control's own action (for one scrolled out of view)."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            action.doAction(i)
            return
    action.doAction(0)


def scroll(frame, down=True):
    """Turns the mouse wheel over the middle of `frame` (rows below the fold come into view)."""
    x, y = center(frame)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", "8", "--delay", "30",
                    "5" if down else "4"], check=True)
    time.sleep(0.4)


def log_count(path, text):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read().count(text)


def walkthrough_app(home, extra_env=None):
    """velka as a first start with Velka Cloud chosen (the loopback fake), no tray on the display,
    the test tone for a microphone; its output goes to `home`/velka.log."""
    env = {"QT_LOGGING_RULES": "com.velka.Velka.*.debug=false"}
    env.update(extra_env or {})
    app = velka(home, env)
    return app


def read_overlay(root):
    """The overlay's state as a screen reader hears it, found under `root` (the application, or
    the overlay's own window, which is much quicker to read): its name and its description."""
    bars = descendants(root, ROLE.ROLE_STATUS_BAR, None)
    if not bars:
        return None
    try:
        return bars[0].name, bars[0].description
    except Exception:
        return None


def app_walkthrough(_harness):
    """The real application from start to Quit: a tray-less start shows the main window; History
    and Inbox go back to Now; a test-tone dictation runs through the overlay's states into History;
    a shown recording steps back with Escape; More opens Settings, whose tabs all open and whose
    model-switcher toggle restarts the hotkey listener; More > Quit ends the process."""
    home = tempfile.mkdtemp(prefix="velka-walk-")
    shots = Shots(os.environ.get("VELKA_SHOTS_LOOK", "light"))
    session_env = dict(os.environ)
    session_env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                        "XDG_CONFIG_HOME": os.path.join(home, ".config")})
    keyring = Keyring(session_env)
    cloud = FakeVelkaCloud()
    app = None
    try:
        config = os.path.join(home, ".config", "Velka")
        os.makedirs(config)
        with open(os.path.join(config, "defaults.json"), "w", encoding="utf-8") as handle:
            json.dump({"transcription.mode": {"type": "string", "value": "velka"}}, handle)
        app = walkthrough_app(home, {"VELKA_BACKEND_BASE_URL": cloud.url})
        log = os.path.join(home, "velka.log")

        # Without a tray the main window opens at start, on the Now screen.
        main = main_window(app)
        start = app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictation")
        shots.take("main-now", main)

        # History and Inbox, and Back from each to the Now screen.
        for row, heading in (("History", "History"), ("Inbox", "Inbox")):
            scroll(main)
            click(app.find(ROLE.ROLE_PUSH_BUTTON, row))
            app.find(ROLE.ROLE_LABEL, heading)
            app.gone(ROLE.ROLE_PUSH_BUTTON, "Start Dictation")
            shots.take("main-%s" % row.lower(), main)
            click(app.find(ROLE.ROLE_PUSH_BUTTON, "Back"))
            scroll(main, down=False)
            app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictation")

        # A dictation of the test tone, started and stopped with the Now screen's button; the
        # overlay says what happens, and the result lands in History and on the Now screen.
        click(app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictation"))
        seen = []
        # Read from the overlay's window once it is known: "Inserted" shows for 0.65 s, less than
        # a walk of the whole application can take on a busy machine.
        overlay = [app.root]

        def follow(until, what, limit=None):
            """Notes each state the overlay shows until `until()` holds."""
            def look():
                state = read_overlay(overlay[0])
                if state and (not seen or seen[-1] != state):
                    seen.append(state)
                    print("[overlay] %s" % state[0], file=sys.stderr, flush=True)
                return until()
            wait_for(look, what, limit, every=0.05)
        follow(lambda: seen and seen[-1][0] == "Recording", "the overlay to show the recording")
        overlay[0] = frame_of(app, "Velka Recording")
        shots.take("overlay-recording", overlay[0])
        try:
            follow(lambda: False, "a moment of the tone", limit=1.5)
        except TimedOut:
            pass
        click(app.find(ROLE.ROLE_PUSH_BUTTON, "Stop Dictation"))
        follow(lambda: any(name in ("Inserted", "Copied") for name, _ in seen),
               "the dictation to finish in the overlay")
        names = [name for name, _ in seen]
        if "Transcribing\u2026" not in names or names.index("Transcribing\u2026") < names.index("Recording"):
            raise Failure("the overlay did not show the transcription after the recording: %r" % seen)
        if cloud.requests.count("/v1/transcriptions") != 1:
            raise Failure("the service got %r" % cloud.requests)
        wait_for(lambda: read_overlay(app.root) is None, "the overlay to go away")
        app.find(None, "Hello, world.")
        shots.take("main-now-result", main)

        # The recording in History: shown, then Escape to the list, then Escape to the Now screen.
        scroll(main)
        click(app.find(ROLE.ROLE_PUSH_BUTTON, "History"))
        click(app.find(ROLE.ROLE_LIST_ITEM, "Hello, world."))
        app.find(ROLE.ROLE_LABEL, "Recording")
        shots.take("main-history-recording", main)
        key("Escape")
        app.find(ROLE.ROLE_TEXT, "Search history")
        app.gone(ROLE.ROLE_LABEL, "Recording")
        key("Escape")
        scroll(main, down=False)
        app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictation")

        # More > All Settings…: every tab opens, General shows the version.
        click(app.find(ROLE.ROLE_PUSH_BUTTON, "More"))
        click(app.find(ROLE.ROLE_MENU_ITEM, "All Settings\u2026"))
        settings = frame_of(app, "Settings")
        for tab, subtitle in (("General", "Startup behavior and system permissions"),
                              ("Hotkeys", "Configure dictation triggers, recording mode, and language shortcuts"),
                              ("Models", "Choose your transcription engine and manage API keys"),
                              ("Text", "Post-processing rules, AI transforms, and custom vocabulary"),
                              ("Storage", "Recording retention and storage preferences")):
            click(app.find(ROLE.ROLE_PAGE_TAB, tab))
            app.find(ROLE.ROLE_LABEL, subtitle)
            if tab == "General":
                version = os.environ.get("VELKA_EXPECTED_VERSION")
                if version:
                    # The version sits near the end of the pane, below the fold.
                    scroll(settings)
                    app.find(None, "Version " + version)
                    scroll(settings, down=False)
            shots.take("settings-%s" % tab.lower(), settings)

        # The model switcher's toggle (Hotkeys): each flip restarts the listener at once.
        click(app.find(ROLE.ROLE_PAGE_TAB, "Hotkeys"))
        toggle = app.find(ROLE.ROLE_CHECK_BOX, "Enable model switcher hotkey")
        for expected in (False, True):
            restarts = log_count(log, "[Hotkey] listener running")
            do_action(toggle)
            wait_for(lambda: stored_value(read_defaults(home), "switcher.enabled") is expected,
                     "the switcher setting to be %r" % expected)
            wait_for(lambda: log_count(log, "[Hotkey] listener running") > restarts,
                     "the listener to restart after the switcher toggle")

        # Back in the main window: More > Quit Velka ends the process.
        subprocess.run(["xdotool", "search", "--name", "^Settings$", "windowunmap"], check=False)
        main = frame_of(app, "Velka", "Start Dictation")
        click(app.find(ROLE.ROLE_PUSH_BUTTON, "More"))
        click(app.find(ROLE.ROLE_MENU_ITEM, "Quit Velka"))
        if app.wait_for_exit("velka to quit") != 0:
            raise Failure(app.describe_end("it quit"))
    finally:
        if app:
            app.close()
        cloud.close()
        keyring.close()
        shutil.rmtree(home, ignore_errors=True)


def app_screenshots(_harness):
    """Not a test: the real application's first start (the Setup window over the main window that
    asks for a model) and its tray popup, saved to VELKA_SHOTS_DIR."""
    shots = Shots(os.environ.get("VELKA_SHOTS_LOOK", "light"))
    home = tempfile.mkdtemp(prefix="velka-shots-")
    app = None
    try:
        app = velka(home)
        setup = frame_of(app, "Velka Setup")
        shots.take("setup", setup)
        subprocess.run(["xdotool", "search", "--name", "^Velka Setup$", "windowunmap"], check=False)
        shots.take("main-now-models", main_window(app))
    finally:
        if app:
            app.close()
        shutil.rmtree(home, ignore_errors=True)

    with velka_with_tray_popup("velka-shots-") as (app, _):
        shots.take("popup", frame_of(app, "Velka", "Current Setup"))


# --- the harness: overlay and switcher -----------------------------------------------------------

def text_of(acc):
    try:
        text = acc.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return acc.name


def overlay_over_field(program):
    app = harness(program, "--show", "overlay-over-field", "--state", "recording")
    try:
        field = app.find(ROLE.ROLE_TEXT, "Test field")
        click(field)
        type_text("abc")
        wait_for(lambda: text_of(field) == "abc", "the field to take the first text")
        overlay = app.find(ROLE.ROLE_STATUS_BAR, None)
        frame_label = wait_for(lambda: [l for l in descendants(app.root, ROLE.ROLE_STATIC, None)
                                        if l.name.startswith("frame ") and len(l.name) > 6]
                               or [l for l in descendants(app.root, ROLE.ROLE_LABEL, None)
                                   if l.name.startswith("frame ") and len(l.name) > 6], "the computed frame")[0]
        # The field keeps the focus and the typing while the overlay shows.
        if not state_of(field, pyatspi.STATE_FOCUSED):
            raise Failure("the text field lost the focus to the overlay")
        type_text("def")
        wait_for(lambda: text_of(field) == "abcdef", "the field to keep taking text")
        # The overlay window sits at the frame the controller computed.
        x, y, w, h = [int(v) for v in frame_label.name[len("frame "):].split(",")]
        window = overlay
        while window is not None and window.getRole() != ROLE.ROLE_WINDOW and window.getRole() != ROLE.ROLE_FRAME:
            window = window.parent
        if window is None:
            raise Failure("the overlay has no window")
        extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if (extents.x, extents.y, extents.width, extents.height) != (x, y, w, h):
            raise Failure("the overlay is at %r, not at the computed frame %r"
                          % ((extents.x, extents.y, extents.width, extents.height), (x, y, w, h)))
        # A click on the overlay reaches the window beneath it.
        click_at(x + w // 2, y + h // 2)
        app.find(ROLE.ROLE_PUSH_BUTTON, "Clicked beneath")
    finally:
        app.close()


def read_report(path):
    values = {}
    try:
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if "=" in line:
                    k, v = line.strip().split("=", 1)
                    values[k] = v
    except OSError:
        pass
    return values


def switcher_choose_and_escape(program):
    report = tempfile.mktemp(prefix="velka-switcher-")
    app = harness(program, "--show", "switcher", "--report", report)
    try:
        wait_for(lambda: read_report(report).get("switcherVisible") == "1", "the switcher to open")
        row = app.find(None, "Groq")
        click(row)
        wait_for(lambda: read_report(report).get("mode") == "groq", "the engine to switch to Groq")
        wait_for(lambda: read_report(report).get("switcherVisible") == "0", "the switcher to close")
    finally:
        app.close()

    app = harness(program, "--show", "switcher", "--report", report)
    try:
        wait_for(lambda: read_report(report).get("switcherVisible") == "1", "the switcher to open")
        app.find(None, "Groq")
        key("Escape")
        wait_for(lambda: read_report(report).get("switcherVisible") == "0", "Escape to close the switcher")
        app.gone(None, "Groq")
        if read_report(report).get("mode") != "local":
            raise Failure("Escape changed the engine")
    finally:
        app.close()
        os.unlink(report)


SCENARIOS = {
    "app_walkthrough": app_walkthrough,
    "app_screenshots": app_screenshots,
    "trayless_start_and_menus": trayless_start_and_menus,
    "tray_popup_more_history": tray_popup_more_history,
    "overlay_over_field": overlay_over_field,
    "switcher_choose_and_escape": switcher_choose_and_escape,
}

if __name__ == "__main__":
    if sys.argv[1] == "--watcher":
        run_watcher(sys.argv[2])
        sys.exit(0)
    run(SCENARIOS)
