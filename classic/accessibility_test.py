"""The classic window as a screen reader reads it: the built executable opens
a database under a virtual display with accessibility on, and the desktop's
accessibility bus (AT-SPI) is asked what the window shows: the ribbon's
buttons, the object list's entries and the status line's text, before and
after a button is pressed through the bus, and the Immediate window's prompt
filled and answered through the bus.

Run inside a session bus and a display that does not reset: dbus-run-session --
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" python3 -m unittest accessibility_test (the system Python with PyGObject and
the AT-SPI bindings), with QD_STUDIO and QD_SQL naming the built executables.
"""

import os
import subprocess
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STUDIO = os.environ.get("QD_STUDIO", "build/default/app/quorindale")
QD_SQL = os.environ.get("QD_SQL", "build/default/app/qd-sql")
BUS_LAUNCHER = os.environ.get("QD_ATSPI_LAUNCHER", "/usr/libexec/at-spi-bus-launcher")


def wait_for(condition, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.25)
    return condition()


def studio_app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "quorindale":
            app.set_cache_mask(Atspi.Cache.NONE)
            return app
    return None


def nodes(app):
    """(role, name, showing, node) of every accessible object of the window."""
    found = []

    def walk(node, depth):
        states = node.get_state_set()
        found.append((node.get_role_name(), node.get_name() or "", states.contains(Atspi.StateType.SHOWING), node))
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None and depth < 12:
                walk(child, depth + 1)

    walk(app, 0)
    return found


def status_text(app):
    """The status line's accessible name: the last showing label of the window."""
    labels = [n for n in nodes(app) if n[0] == "label" and n[2]]
    return labels[-1][1] if labels else ""


def dialog(app, title):
    """The showing dialog or window of the application with that title, or None."""
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is not None and child.get_name() == title and child.get_state_set().contains(
                Atspi.StateType.SHOWING):
            return child
    return None


def shown_entry(app, title):
    """The editable text entry of the dialog with that title, once it shows."""
    box = dialog(app, title)
    if box is None:
        return None
    for role, name, showing, node in nodes(box):
        if role in ("text", "entry") and showing and node.get_editable_text_iface() is not None:
            return node
    return None


def press_in_dialog(app, title, caption):
    """Presses the dialog's button with that caption; False while there is none."""
    box = dialog(app, title)
    if box is None:
        return False
    for role, name, showing, node in nodes(box):
        if role == "push button" and name.replace("&", "") == caption and showing:
            Atspi.Action.do_action(node, 0)
            return True
    return False


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "shop.accdb")
        subprocess.run([QD_SQL, "--create", self.db, "CREATE TABLE Customers (ID LONG PRIMARY KEY, Name TEXT(40))"],
                       check=True, stdout=subprocess.DEVNULL)
        self.bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LOCALAPPDATA=self.dir.name, HOME=self.dir.name)
        self.app = subprocess.Popen([STUDIO, "--legacy", self.db], env=env, cwd=self.dir.name,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tearDown(self):
        for process in (self.app, self.bus):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.dir.cleanup()

    def test_a_screen_reader_reads_what_the_window_shows(self):
        app = wait_for(studio_app, 60)
        self.assertIsNotNone(app, "the window never reached the accessibility bus")
        self.assertTrue(wait_for(lambda: status_text(app).startswith("Catalog:")), status_text(app))
        seen = nodes(app)
        buttons = {name: node for role, name, showing, node in seen if role == "push button" and showing}
        for caption in ("FILE", "DATABASE TOOLS", "Relations [Rel]", "Run SQL (!) (Trial)"):
            self.assertIn(caption, buttons)
        self.assertIn(("list item", "Customers"), [(r, n) for r, n, s, _ in seen])
        # No control is read by its internal name.
        self.assertFalse([n for r, n, s, _ in seen if s and n.endswith(("Label", "Button", "Box"))])

        before = status_text(app)
        Atspi.Action.do_action(buttons["Relations [Rel]"], 0)
        self.assertTrue(wait_for(lambda: status_text(app) != before), before)
        self.assertTrue(status_text(app))

        # The Immediate window as a screen reader user works it: the prompt's text entry filled
        # through the bus, its OK pressed, the result box's OK pressed, the status line read.
        Atspi.Action.do_action(buttons["Eval Expr (?)"], 0)
        entry = wait_for(lambda: shown_entry(app, "Immediate Window - Evaluate Expression"))
        self.assertIsNotNone(entry, "the Immediate window's prompt never showed")
        Atspi.EditableText.set_text_contents(entry, "? 1+2")
        press_in_dialog(app, "Immediate Window - Evaluate Expression", "OK")
        self.assertTrue(wait_for(lambda: press_in_dialog(app, "Immediate Window Result", "OK")),
                        "no result box")
        self.assertTrue(wait_for(lambda: status_text(app) == "Immediate Result: ? 1+2 ==> 3"), status_text(app))


if __name__ == "__main__":
    unittest.main()
