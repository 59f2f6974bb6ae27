#!/usr/bin/python3
"""A GTK 3 window with one focused text entry for the insertion checks.

Arguments: the entry's first text and, when not empty, a text to put on the clipboard once the
entry has the focus. Prints READY, then TEXT=[<entry text>] at every change of the text. Reads
commands from stdin, one a line: "CLIPBOARD <n>" prints CLIPBOARD<n>=[<clipboard text>]; "DONE"
or the end of input print CLIPBOARD=[<clipboard text>] and FIELD=[<entry text>] and exit. The test
that started it holds its input open while it runs, and its end closes it, so the field never
outlives the test however long the test takes.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="velka gtk field")
entry = Gtk.Entry()
entry.set_text(sys.argv[1] if len(sys.argv) > 1 else "")
clipboard_text = sys.argv[2] if len(sys.argv) > 2 else ""
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
window.add(entry)
window.show_all()
window.present()


def finish(*_args):
    print("CLIPBOARD=[%s]" % (clipboard.wait_for_text() or ""), flush=True)
    print("FIELD=[%s]" % entry.get_text(), flush=True)
    Gtk.main_quit()
    return False


def command(*_args):
    line = sys.stdin.readline()
    if line.startswith("CLIPBOARD "):
        print("CLIPBOARD%s=[%s]" % (line[10:].strip(), clipboard.wait_for_text() or ""), flush=True)
        return True
    return finish()


def changed(*_args):
    print("TEXT=[%s]" % entry.get_text(), flush=True)


def ready():
    if entry.has_focus() and window.is_active():
        entry.set_position(-1)
        if clipboard_text:
            clipboard.set_text(clipboard_text, -1)
        entry.connect("changed", changed)
        print("READY", flush=True)
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
        return False
    entry.grab_focus()
    window.present()
    return True


GLib.timeout_add(50, ready)
Gtk.main()
