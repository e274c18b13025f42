"""The classic window as a user drives it: the built executable opens a
database given on the command line under a virtual display, real mouse
clicks and key strokes (xdotool) reach the ribbon and the SQL bar, the
screen is read back (xwd) at probe points, and the file is checked after the
window closed it.

Run inside a display: xvfb-run -a -s "-screen 0 1280x800x24 -noreset" python3 -m
unittest click_through_test, with QD_STUDIO and QD_SQL naming the built
executables.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

STUDIO = os.environ.get("QD_STUDIO", "build/default/app/quorindale")
QD_SQL = os.environ.get("QD_SQL", "build/default/app/qd-sql")

# Window pixels (the window stands at the screen's top left, at its design size).
RELATIONS_BUTTON = (673, 55)      # "Relations [Rel]" on the TABLE row of the ribbon
FILE_TAB = (46, 17)
CLOSE_DB_BUTTON = (272, 55)       # "Close DB" on the FILE row
SQL_BOX = (500, 680)
RUN_SQL_BUTTON = (1017, 680)
NEW_RELATIONSHIP = (760, 128)     # the relationships view's "+ New Relationship" box
DIAGRAM = (600, 300)              # inside the diagram (white in the datasheet)
FIRST_OBJECT = (100, 165)         # the object list's first entry (selected while a database is open)


def screen_pixel(x, y):
    """The colour at (x, y) of the whole screen, read from an xwd dump."""
    dump = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    h = struct.unpack(">25I", dump[:100])
    header, byte_order, bits, line, colours = h[0], h[7], h[11], h[12], h[19]
    step = bits // 8
    at = header + colours * 12 + y * line + x * step
    px = dump[at:at + step]
    if byte_order != 0:
        px = px[::-1]
    return (px[2], px[1], px[0])


def wait_for(condition, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def windows():
    """The visible top-level windows of the studio (the main window, then any box it shows)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorindale Studio"],
                           capture_output=True, text=True)
    return found.stdout.split()


def answer_box():
    """Waits for the message box the last action shows and takes its default button."""
    if not wait_for(lambda: len(windows()) > 1):
        return False
    subprocess.run(["xdotool", "key", "Return"], check=True)
    return wait_for(lambda: len(windows()) == 1)


def click(point):
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], check=True)


class ClickThroughTest(unittest.TestCase):
    def setUp(self):
        for tool in ("xdotool", "xwd"):
            self.assertTrue(shutil.which(tool), tool + " is not installed (scripts/install-deps.sh installs it)")
        self.assertTrue(os.environ.get("DISPLAY"), "run inside a display (xvfb-run)")
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "shop.accdb")
        subprocess.run([QD_SQL, "--create", self.db, "CREATE TABLE Customers (ID LONG PRIMARY KEY, Name TEXT(40))"],
                       check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", LOCALAPPDATA=self.dir.name, HOME=self.dir.name)
        self.app = subprocess.Popen([STUDIO, "--legacy", self.db], env=env, cwd=self.dir.name,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tearDown(self):
        if self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.dir.cleanup()

    def catalog(self):
        return subprocess.run([QD_SQL, "--dump-catalog", self.db], check=True, capture_output=True, text=True).stdout

    def test_ribbon_and_sql_bar_by_real_clicks(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorindale Studio"],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        # The datasheet's white area is painted once the window stands.
        self.assertTrue(wait_for(lambda: screen_pixel(*DIAGRAM) == (255, 255, 255)), screen_pixel(*DIAGRAM))

        click(RELATIONS_BUTTON)
        self.assertTrue(wait_for(lambda: screen_pixel(*NEW_RELATIONSHIP) == (248, 232, 216)),
                        screen_pixel(*NEW_RELATIONSHIP))
        self.assertNotEqual(screen_pixel(*DIAGRAM), (255, 255, 255))

        click(SQL_BOX)
        subprocess.run(["xdotool", "type", "--delay", "20", "CREATE TABLE Clicked (ID LONG)"], check=True)
        click(RUN_SQL_BUTTON)
        self.assertTrue(answer_box(), "Run SQL showed no outcome box")
        self.assertNotEqual(screen_pixel(*FIRST_OBJECT), (255, 255, 255))
        click(FILE_TAB)
        click(CLOSE_DB_BUTTON)
        self.assertTrue(wait_for(lambda: screen_pixel(*FIRST_OBJECT) == (255, 255, 255)), screen_pixel(*FIRST_OBJECT))
        self.app.terminate()
        self.app.wait(20)
        catalog = self.catalog()
        self.assertIn("Clicked", catalog)
        self.assertIn("Customers", catalog)


if __name__ == "__main__":
    unittest.main()
