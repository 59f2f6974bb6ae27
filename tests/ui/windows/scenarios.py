#!/usr/bin/python3
"""Drives the Settings, Setup and feedback windows of the windows harness through the
accessibility bus: controls are found by role and name, pressed, and typed into.

    scenarios.py SCENARIO HARNESS

Runs inside a private D-Bus session on an X server named by DISPLAY. Exit status 0 is success.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import scenario_support as base  # noqa: E402
from scenario_support import App, Failure, ROLE, TimedOut, key, press, run, type_into, wait_for  # noqa: E402

# How long a press in the scrolled pane has to show its outcome before it is taken for a click
# that the pane's glide swallowed and made again. Long enough that a slow application is not
# pressed twice: a second press could land on the question the first one opened.
LOST_CLICK = 15


def harness(program, *arguments):
    return App(program, arguments, ("Velka",))


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return ""


def settings_tabs(program):
    app = harness(program, "--window", "settings", "--tab", "general")
    try:
        app.find(ROLE.ROLE_LABEL, "Startup behavior and system permissions")
        app.find(ROLE.ROLE_CHECK_BOX, "Start on login")
        for tab, subtitle in (("Hotkeys", "Configure dictation triggers, recording mode, and language shortcuts"),
                              ("Models", "Choose your transcription engine and manage API keys"),
                              ("Text", "Post-processing rules, AI transforms, and custom vocabulary"),
                              ("Storage", "Recording retention and storage preferences"),
                              ("General", "Startup behavior and system permissions")):
            press(app.find(ROLE.ROLE_PAGE_TAB, tab))
            app.find(ROLE.ROLE_LABEL, subtitle)
    finally:
        app.close()


def setup_start_dictating(program):
    # Qt Quick does not report a disabled button on the bus, so the test presses it: a disabled
    # "Start Dictating" leaves the window open, an enabled one closes it (and the harness ends).
    app = harness(program, "--window", "setup", "--grant-after", "4000")
    try:
        app.find(ROLE.ROLE_PUSH_BUTTON, "Allow Microphone")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictating"))
        time.sleep(0.8)
        if app.process.poll() is not None:
            raise Failure("Start Dictating closed the window before the permissions were granted")
        # The once-a-second check picks the grants up without Refresh.
        app.find(ROLE.ROLE_LABEL, "Ready to Dictate")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Start Dictating"))
        if app.wait_for_exit("the Setup window to close") != 0:
            raise Failure(app.describe_end("the Setup window closed"))
    finally:
        app.close()


def feedback_draft(program):
    app = harness(program, "--window", "feedback", "--reopen")
    try:
        editor = app.find(ROLE.ROLE_TEXT, "Feedback message")
        app.find(ROLE.ROLE_PUSH_BUTTON, "Send feedback")
        type_into(editor, "Draft survives")
        wait_for(lambda: text_of(editor) == "Draft survives", "the typed draft in the form")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel"))
        # The form's controls go for good with it; the harness then shows the form again, where
        # a new presenter restores the draft.
        wait_for(lambda: not base.showing(editor), "the form to close")
        wait_for(lambda: text_of(app.find(ROLE.ROLE_TEXT, "Feedback message")) == "Draft survives",
                 "the draft in the reopened form")
    finally:
        app.close()


def hotkeys_custom_recorder(program):
    # Choosing the custom item shows the recorder; a capture records the next combination.
    app = harness(program, "--window", "settings", "--tab", "hotkeys")
    try:
        record = "Record\u2026 (Dictation Hotkey)"
        app.absent(ROLE.ROLE_PUSH_BUTTON, record)
        press(app.find(ROLE.ROLE_COMBO_BOX, "Hotkey"))
        press(app.find(ROLE.ROLE_LIST_ITEM, "Custom (Ctrl+Alt+Space)"))
        app.find(ROLE.ROLE_LABEL, "Ctrl+Alt+Space")
        press(app.find(ROLE.ROLE_PUSH_BUTTON, record))
        app.find(ROLE.ROLE_LABEL, "Press your new hotkey now\u2026 (Esc to cancel)")
        app.find(ROLE.ROLE_PUSH_BUTTON, "Cancel (Dictation Hotkey)")
        time.sleep(0.3)
        key("ctrl+shift+k")
        app.find(ROLE.ROLE_LABEL, "Ctrl+Shift+K")
        app.find(ROLE.ROLE_PUSH_BUTTON, record)
        app.gone(ROLE.ROLE_LABEL, "Press your new hotkey now\u2026 (Esc to cancel)")
        # Back to the function key: the recorder row goes away.
        press(app.find(ROLE.ROLE_COMBO_BOX, "Hotkey"))
        press(app.find(ROLE.ROLE_LIST_ITEM, "Fn / Right Ctrl"))
        app.gone(ROLE.ROLE_PUSH_BUTTON, record)
    finally:
        app.close()


def pane(app):
    """Where the Settings window's scrolled pane is on the screen: what lies inside it is seen,
    and can be clicked, only there (the tab bar sits above it)."""
    frame = app.find(ROLE.ROLE_FRAME, "Settings")
    panels = [frame.getChildAtIndex(i) for i in range(frame.childCount)]
    panels = [panel for panel in panels if panel is not None and panel.getRole() == ROLE.ROLE_PANEL]
    return (panels[0] if panels else frame).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def wheel(box, direction, clicks=1):
    """Turns the mouse wheel over the pane's left margin, away from any control: "down" or "up"."""
    x, y = round((box.x + 8) * base.SCALE), round((box.y + box.height // 2) * base.SCALE)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(clicks),
                    "5" if direction == "down" else "4"], check=True)
    time.sleep(0.15)


def visible_matches(root, role, name):
    """Shown controls; Qt reports a control scrolled out of the pane's viewport as not visible,
    and what is inside a hidden control is hidden too."""
    return base.descendants(root, role, name, only_showing=False,
                            enter=lambda child: child.getState().contains(pyatspi.STATE_VISIBLE))


def show(app, role, name):
    """Finds a control in the scrolled pane, wheeling down, then up, and brings it whole into the
    pane's view, at rest, so that a click lands on it."""
    box = pane(app)
    for direction in ("down", "up", "down"):
        for _ in range(40):
            matches = visible_matches(app.root, role, name)
            if not matches:
                wheel(box, direction, 3)
                continue
            place = base.settled(matches[0])
            if place.y < box.y + 4:
                wheel(box, "up")
            elif place.y + place.height > box.y + box.height - 4:
                wheel(box, "down")
            else:
                return matches[0]
    if os.environ.get("VELKA_SCENARIO_DEBUG"):
        def walk(node, depth):
            for i in range(node.childCount):
                c = node.getChildAtIndex(i)
                if c is not None and c.getState().contains(pyatspi.STATE_VISIBLE):
                    print("  " * depth, c.getRoleName(), repr(c.name))
                if c is not None and depth < 40:
                    walk(c, depth + 1)
        walk(app.root, 0)
    raise Failure("%s %r is not in the pane" % (role, name))


def press_shown(app, role, name, outcome, what):
    """Shows a control in the scrolled pane and presses it until `outcome` holds. A click that
    lands while the pane still glides after a wheel turn only stops it, and on a busy machine the
    last of that glide can pass unseen between two readings; a user then clicks again too. After
    the last press the outcome is awaited as long as the application runs."""
    for attempt in range(3):
        if outcome():
            return
        press(show(app, role, name))
        try:
            wait_for(outcome, what, limit=LOST_CLICK if attempt < 2 else None)
            return
        except TimedOut:
            continue


def act(acc):
    """Runs the control's first accessible action (press, toggle), wherever it is on the screen."""
    acc.queryAction().doAction(0)


def settings_models_local_only(program):
    # Tall enough for the whole pane, so every section is in the viewport at once.
    app = harness(program, "--window", "settings", "--tab", "models", "--height", "2600")
    try:
        app.find(None, "API Keys")
        switch = app.find(ROLE.ROLE_CHECK_BOX, "Local-only mode")
        act(switch)
        wait_for(lambda: switch.getState().contains(pyatspi.STATE_CHECKED), "the switch to turn on")
        app.find(None, "Whisper Model")
        app.gone(None, "API Keys")
        app.gone(ROLE.ROLE_RADIO_BUTTON, "OpenAI")
        app.find(None, "Language")
        act(app.find(ROLE.ROLE_CHECK_BOX, "Local-only mode"))
        app.find(None, "API Keys")
        app.find(ROLE.ROLE_RADIO_BUTTON, "OpenAI")
    finally:
        app.close()


def text_and_storage(program):
    # The Text pane over stored choices: Clear All asks first, and Cancel keeps every word.
    app = harness(program, "--window", "settings", "--tab", "text", "--state", "text-filled")
    try:
        app.find(ROLE.ROLE_LABEL, "Post-processing rules, AI transforms, and custom vocabulary")
        app.find(ROLE.ROLE_CHECK_BOX, "Fix spacing")
        show(app, ROLE.ROLE_COMBO_BOX, "Mode")
        show(app, ROLE.ROLE_TEXT, "Instruction")
        show(app, ROLE.ROLE_PUSH_BUTTON, "Clear All")
        words = [text_of(field) for field in base.descendants(app.root, ROLE.ROLE_TEXT, "Word")]
        press_shown(app, ROLE.ROLE_PUSH_BUTTON, "Clear All",
                    lambda: base.descendants(app.root, ROLE.ROLE_LABEL, "Clear All Words?"), "the question")
        press(app.find_last(ROLE.ROLE_PUSH_BUTTON, "Cancel"))
        app.gone(ROLE.ROLE_LABEL, "Clear All Words?")
        kept = [text_of(field) for field in base.descendants(app.root, ROLE.ROLE_TEXT, "Word")]
        if "Kubernetes" not in kept or kept != words:
            raise Failure("Cancel changed the vocabulary: %r -> %r" % (words, kept))

        press(app.find(ROLE.ROLE_PAGE_TAB, "Storage"))
        app.find(ROLE.ROLE_LABEL, "Recording retention and storage preferences")
        app.find(ROLE.ROLE_CHECK_BOX, "Keep audio recordings")
        app.find(ROLE.ROLE_CHECK_BOX, "Keep transcripts")
        app.find(ROLE.ROLE_PUSH_BUTTON, "Open Folder")
        wait_for(lambda: [acc for acc in base.descendants(app.root)
                          if acc.name.startswith("Recordings folder ") and acc.name.endswith("/Velka/Recordings")],
                 "the recordings folder's path")
    finally:
        app.close()


def read_report(path):
    try:
        with open(path) as report:
            return report.read().split()
    except OSError:
        return []


def settings_models_api_key(program):
    report = tempfile.NamedTemporaryFile(prefix="velka-keys-", delete=False).name
    app = harness(program, "--window", "settings", "--tab", "models", "--keychain-report", report)
    try:
        # The first row is OpenAI's. Qt names no password field on the bus, whatever its
        # accessible name: the key field is found by role.
        press_shown(app, ROLE.ROLE_PUSH_BUTTON, "Add Key",
                    lambda: visible_matches(app.root, ROLE.ROLE_PASSWORD_TEXT, None), "the key field")
        field = show(app, ROLE.ROLE_PASSWORD_TEXT, None)
        type_into(field, "  sk-test-123 ")
        press_shown(app, ROLE.ROLE_PUSH_BUTTON, "Save",
                    lambda: read_report(report)[:2] == ["openai", "11"], "the trimmed key in the fake keychain")
        show(app, None, "OpenAI Configured")
        if visible_matches(app.root, ROLE.ROLE_PASSWORD_TEXT, None):
            raise Failure("the key field is still there after Save")

        # Remove asks first; Cancel keeps the key.
        asked = lambda: base.descendants(app.root, None, "Remove the OpenAI API key?")  # noqa: E731
        press_shown(app, ROLE.ROLE_PUSH_BUTTON, "Remove", asked, "the question")
        press(app.find_last(ROLE.ROLE_PUSH_BUTTON, "Cancel"))
        app.gone(None, "Remove the OpenAI API key?")
        time.sleep(0.5)
        show(app, None, "OpenAI Configured")
        if "openai" not in read_report(report):
            raise Failure("Cancel removed the key")
        press_shown(app, ROLE.ROLE_PUSH_BUTTON, "Remove", asked, "the question")
        press(app.find_last(ROLE.ROLE_PUSH_BUTTON, "Remove"))
        show(app, None, "OpenAI Not set")
        wait_for(lambda: "openai" not in read_report(report), "the key to leave the fake keychain")
    finally:
        app.close()
        os.unlink(report)


SCENARIOS = {
    "hotkeys_custom_recorder": hotkeys_custom_recorder,
    "settings_models_local_only": settings_models_local_only,
    "settings_models_api_key": settings_models_api_key,
    "settings_tabs": settings_tabs,
    "setup_start_dictating": setup_start_dictating,
    "feedback_draft": feedback_draft,
    "text_and_storage": text_and_storage,
}


if __name__ == "__main__":
    run(SCENARIOS)

