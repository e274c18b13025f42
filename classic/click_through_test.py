"""The classic window as a user drives it: the built executable opens a
database given on the command line under a virtual display, real mouse
clicks and key strokes (xdotool) reach the ribbon, the designers, the
datasheet, Form View and the SQL bar, boxes and prompts are answered from the
keyboard, the screen is read back (xwd) at probe points, and the file is
checked with qd-sql after each step and after the window closed it.

Run inside a display: xvfb-run -a -s "-screen 0 1280x800x24 -noreset" python3 -m
unittest click_through_test, with QD_STUDIO and QD_SQL naming the built
executables.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "core_client"))
from qd_core_client import CoreClient  # noqa: E402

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
CREATE_TAB = (204, 18)
NEW_TABLE_BUTTON = (64, 55)       # "New Table [*]", first on the CREATE row
DRAFT_PLACEHOLDER_NAME = (380, 165)  # the new table draft's second row, its name cell
GRID_BELOW_ROWS = (600, 400)      # the datasheet below its rows
ROW_SELECTOR_2 = (245, 156)       # the datasheet's second record selector
TITLE_HEADING = (328, 113)        # the datasheet's second column heading
TOOLS_TAB = (426, 18)
VBA_BUTTON = (566, 55)            # "VBA / Immediate" on the TOOLS row
MODULE_FORM_VIEW_BUTTON = (301, 55)  # "Form View" on the MODULE row
FORM_CITY_BOX = (480, 186)        # the automatic form's third text box (City)
NAV_NEXT = (497, 644)
NAV_PREVIOUS = (343, 644)
EVAL_EXPR_BUTTON = (1147, 680)
CATEGORY_BUTTON = (120, 92)       # cycles All -> Tables -> Queries -> Forms ...
FORM_WIZARD_BUTTON = (460, 55)    # "+ Form Wizard" on the CREATE row
REPORT_WIZARD_BUTTON = (674, 55)  # "Report Wizard" on the CREATE row
EXTERNAL_TAB = (305, 18)
PRINT_PDF_BUTTON = (543, 55)      # "Print/PDF [Doc]" on the EXTERNAL DATA row
CORE_FORM_NAME_BOX = (470, 154)   # the text box of the form the core saved (see CORE_FORM)
CORE_FORM_BOX_EDGE = (470, 144)   # that box's top border, drawn once the form is open
BOX_BORDER = (182, 182, 182)
COMPACT_REPAIR_BUTTON = (518, 55)  # "Compact & Repair (Trial)" on the FILE row
FIRST_HEADING = (278, 110)        # inside the datasheet's first column heading (ID), right of its caption
ROW_1_ID = (268, 140)             # the datasheet's first row, its ID cell
ROW_1_CELL = (300, 140)           # the datasheet's first row, its Name cell (as wide as "Name")
ROW_1_NAME = (330, 134)           # the datasheet's first row, its Name cell
SELECTOR_3 = (244, 175)           # the datasheet's third record selector
SECOND_OBJECT = (150, 180)        # the object list's second entry
SELECTED_FILL = (48, 140, 198)
HEADER_FILL = (230, 230, 230)
CURRENT_ROW_FILL = (221, 235, 247)
WHITE = (255, 255, 255)

# A form saved through the core: its layout in twips, one text box bound to Name.
CORE_FORM = {
    "schemaVersion": 2, "formName": "CoreForm", "recordSource": "Customers", "defaultView": 0,
    "recordSelectors": True, "navigationButtons": True, "allowAdditions": True, "formWidthTw": 8000,
    "rightToLeft": False, "layoutSource": "QuorindaleJson",
    "sections": [{"index": 0, "present": True, "heightTw": 3000, "backColor": 16777215}],
    "controls": [{"ctlType": "TextBox", "ctlName": "Name", "section": 0, "leftTw": 1440, "topTw": 600,
                  "widthTw": 3600, "heightTw": 315, "controlSource": "Name", "visible": True}],
}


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


def key(*names):
    """Key strokes (xdotool names: Tab, Return, ctrl+f ...) to the window that has the focus."""
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(names), check=True)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    time.sleep(0.2)


def app_windows():
    """Every visible window of the studio: the main window and any box or prompt it shows."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "quorindale"],
                           capture_output=True, text=True)
    return [w for w in found.stdout.split() if w]


def answer_prompt(main, text=None, choice="Return"):
    """Waits for the box or prompt the last action shows over the main window, types the answer
    into it (replacing its proposal), takes the button named by choice and waits for it to go;
    False when no prompt came."""
    if not wait_for(lambda: [w for w in app_windows() if w != main]):
        return False
    prompt = [w for w in app_windows() if w != main][-1]
    if text is not None:
        key("ctrl+a", "BackSpace")
        if text:
            type_text(text)
    key(choice)
    return wait_for(lambda: prompt not in app_windows())


def screenshot(path):
    """The whole screen as a PNG, for a person to look at (written from the xwd dump)."""
    dump = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    h = struct.unpack(">25I", dump[:100])
    header, width, height, byte_order, bits, line, colours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    step = bits // 8
    base = header + colours * 12
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = dump[base + y * line: base + y * line + width * step]
        for x in range(width):
            px = row[x * step:(x + 1) * step]
            if byte_order != 0:
                px = px[::-1]
            raw += bytes((px[2], px[1], px[0]))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


class StudioWindowCase(unittest.TestCase):
    """The built window started on a fresh shop.accdb (a Customers table) in a scratch folder."""

    def setUp(self):
        for tool in ("xdotool", "xwd"):
            self.assertTrue(shutil.which(tool), tool + " is not installed (scripts/install-deps.sh installs it)")
        self.assertTrue(os.environ.get("DISPLAY"), "run inside a display (xvfb-run)")
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "shop.accdb")
        subprocess.run([QD_SQL, "--create", self.db, "CREATE TABLE Customers (ID LONG PRIMARY KEY, Name TEXT(40))"],
                       check=True, stdout=subprocess.DEVNULL)
        self.launch()

    def launch(self):
        """Starts the window on the database, as `quorindale --legacy <file>`."""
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

    def shot(self, name):
        folder = os.environ.get("QD_SCREENSHOTS")
        if folder:
            screenshot(os.path.join(folder, name + ".png"))


class ClickThroughTest(StudioWindowCase):

    def catalog(self):
        return subprocess.run([QD_SQL, "--dump-catalog", self.db], check=True, capture_output=True, text=True).stdout

    def rows(self, sql):
        """The rows the file holds, read by qd-sql: one list per row."""
        out = subprocess.run([QD_SQL, self.db, sql], check=True, capture_output=True, text=True).stdout
        return [json.loads(line) for line in out.splitlines()[1:]]

    def assertRowsBecome(self, sql, expected, seconds=10.0):
        """The file comes to hold the rows expected: a write the window makes after its box closes
        may still be committing when the box is gone, so the read is repeated for a while."""
        wait_for(lambda: self.rows(sql) == expected, seconds)
        self.assertEqual(self.rows(sql), expected)

    def answer(self, text=None):
        return answer_prompt(self.main, text)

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
        key("ctrl+a")  # the box holds the shown table's SELECT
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

    def test_a_days_work_by_keyboard_and_mouse(self):
        """A table designed, three rows typed, one deleted, one found, the rows sorted, a record
        edited in Form View while moving through the records, and the Immediate window used; the
        file read back with qd-sql after each step. With QD_SCREENSHOTS naming a folder, the screen
        is kept there at each step for a person to look at."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorindale Studio"],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertTrue(wait_for(lambda: screen_pixel(*DIAGRAM) == (255, 255, 255)), screen_pixel(*DIAGRAM))
        self.main = app_windows()[0]

        # CREATE -> New Table: the draft's placeholder row takes the fields, Tab going on
        # through the grid, Ctrl+S saving under the name typed.
        click(CREATE_TAB)
        click(NEW_TABLE_BUTTON)
        click(DRAFT_PLACEHOLDER_NAME)
        type_text("Title")
        key("Tab", "Tab", "Tab")
        type_text("City")
        key("Tab")
        key("ctrl+s")
        self.assertTrue(self.answer("Notes"), "no name was asked for the new table")
        self.assertTrue(self.answer(), "the table's save was not reported")
        self.shot("1-table-designed")
        self.assertRowsBecome("SELECT COUNT(*) FROM Notes", [[0]])
        # The saved table is shown and is the entry selected (Customers, Notes).
        self.assertEqual(screen_pixel(*SECOND_OBJECT), SELECTED_FILL)

        # Three rows typed: one click gives the grid the keys, then only the keyboard.
        click(GRID_BELOW_ROWS)
        key("Tab")
        for title, city in (("Alpha", "Oslo"), ("Beta", "Rome"), ("Gamma", "Lima")):
            type_text(title)
            key("Tab")
            type_text(city)
            key("Return")
        key("Escape")
        self.shot("2-rows-typed")
        self.assertRowsBecome("SELECT Title, City FROM Notes ORDER BY ID",
                         [["Alpha", "Oslo"], ["Beta", "Rome"], ["Gamma", "Lima"]])

        # Delete on the second row's selector: asked, deleted.
        click(ROW_SELECTOR_2)
        key("Delete")
        self.assertTrue(self.answer(), "Delete asked nothing")
        self.assertRowsBecome("SELECT Title FROM Notes ORDER BY ID", [["Alpha"], ["Gamma"]])

        # Ctrl+F finds Gamma; the result box is read on the screenshot.
        key("ctrl+f")
        self.assertTrue(self.answer("Title"), "Find asked no column")
        self.assertTrue(self.answer("gam"), "Find asked no text")
        self.assertTrue(self.answer(""), "Find asked no replacement")
        self.shot("3-found")
        self.assertTrue(self.answer(), "Find reported nothing")

        # A click on the Title heading sorts; twice, descending. The file keeps its rows.
        click(TITLE_HEADING)
        click(TITLE_HEADING)
        self.shot("4-sorted")
        self.assertRowsBecome("SELECT Title FROM Notes ORDER BY ID", [["Alpha"], ["Gamma"]])

        # Form View of the table (TOOLS -> VBA / Immediate -> Form View), City edited on the
        # first record (Gamma, as sorted), then > and <: the edit is in the file.
        click(TOOLS_TAB)
        click(VBA_BUTTON)
        click(MODULE_FORM_VIEW_BUTTON)
        self.shot("5-form-view")
        click(FORM_CITY_BOX)
        key("ctrl+a")
        type_text("Paris")
        click(NAV_NEXT)
        click(NAV_PREVIOUS)
        self.shot("6-form-edited")
        self.assertRowsBecome("SELECT Title, City FROM Notes ORDER BY ID", [["Alpha", "Oslo"], ["Gamma", "Paris"]])

        # The Immediate window: ? 1+2, then a statement that writes the file.
        click(EVAL_EXPR_BUTTON)
        self.assertTrue(self.answer("? 1+2"), "the Immediate window asked nothing")
        self.shot("7-immediate")
        self.assertTrue(self.answer(), "the Immediate window showed no result")
        click(EVAL_EXPR_BUTTON)
        self.assertTrue(self.answer("CurrentDb.Execute \"INSERT INTO Notes (Title) VALUES ('Imm' & (1+2))\""))
        self.assertTrue(self.answer())
        self.assertRowsBecome("SELECT Title FROM Notes WHERE City IS NULL", [["Imm3"]])
        self.app.terminate()
        self.app.wait(20)
        verified = subprocess.run([QD_SQL, "--verify", self.db], capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

    def restart(self):
        """Ends the window of setUp (the file then rests), for steps that need the file alone."""
        self.app.terminate()
        self.app.wait(20)

    def start(self):
        self.launch()
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorindale Studio"],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertTrue(wait_for(lambda: len(app_windows()) == 1 and screen_pixel(*DIAGRAM) == (255, 255, 255)))
        self.main = app_windows()[0]

    def core(self):
        return CoreClient(STUDIO, timeout=30, env=dict(os.environ, LOCALAPPDATA=self.dir.name))

    def test_the_screen_follows_the_file(self):
        """An empty table is shown with its headings and new-record row as the file opens; an action
        query typed in the SQL box and a record deleted by another process are reflected on screen; the
        grid keeps the keys when Esc takes back a record; a Viewer's Compact & Repair leaves no file."""
        self.restart()
        self.start()
        # The file's only table, empty, is selected and shown: headings, and the new-record row current.
        self.assertTrue(wait_for(lambda: screen_pixel(*FIRST_HEADING) == HEADER_FILL), screen_pixel(*FIRST_HEADING))
        self.assertEqual(screen_pixel(*ROW_1_CELL), CURRENT_ROW_FILL)
        self.shot("10-empty-table-open")
        self.restart()
        for i, name in ((1, "Ada Lovelace"), (2, "Alan Turing")):
            subprocess.run([QD_SQL, self.db, "INSERT INTO Customers VALUES (%d, '%s')" % (i, name)], check=True,
                           stdout=subprocess.DEVNULL)
        self.start()
        # Two rows and the new-record row: the third selector is painted.
        self.assertTrue(wait_for(lambda: screen_pixel(*SELECTOR_3) == HEADER_FILL), screen_pixel(*SELECTOR_3))

        # An action query in the SQL box: the grid shows what the file holds after it.
        click(SQL_BOX)
        key("ctrl+a")
        type_text("DELETE FROM Customers WHERE ID=2")
        click(RUN_SQL_BUTTON)
        self.assertTrue(self.answer(), "Run SQL reported nothing")
        self.assertTrue(wait_for(lambda: screen_pixel(*SELECTOR_3) == WHITE), screen_pixel(*SELECTOR_3))
        self.assertRowsBecome("SELECT ID FROM Customers", [[1]])

        # The shown record deleted by another process: the edit is refused with a box (the record
        # was deleted, not a disk fault), the rows are read again, and nothing is written.
        subprocess.run([QD_SQL, self.db, "DELETE FROM Customers WHERE ID=1"], check=True, stdout=subprocess.DEVNULL)
        click(ROW_1_NAME)
        key("ctrl+a")
        type_text("Grace")
        key("Tab")
        self.shot("11-deleted-elsewhere")
        self.assertTrue(self.answer(), "the edit of a deleted record said nothing")
        self.assertRowsBecome("SELECT COUNT(*) FROM Customers", [[0]])
        self.assertTrue(wait_for(lambda: screen_pixel(*ROW_1_CELL) == CURRENT_ROW_FILL), screen_pixel(*ROW_1_CELL))

        # A record typed, then taken back with Esc twice: the keys stay in the grid, so the next
        # record typed lands in the file (not in the SQL box).
        click(ROW_1_ID)
        type_text("7")
        key("Tab")
        type_text("Temp")
        self.assertRowsBecome("SELECT ID, Name FROM Customers", [[7, None]])
        key("Escape", "Escape")
        self.assertTrue(wait_for(lambda: self.rows("SELECT COUNT(*) FROM Customers") == [[0]]))
        key("Tab")
        type_text("8")
        key("Tab")
        type_text("Kept")
        key("Return")
        self.assertRowsBecome("SELECT ID, Name FROM Customers", [[8, "Kept"]])
        self.restart()

        # A Viewer signs in; Compact & Repair is refused before it starts and leaves no file behind.
        with self.core() as core:
            core.data("db.open", {"filePath": self.db, "readOnly": "false"})
            core.data("security.saveUser", {"username": "boss", "role": "admin", "password": "b0ss!"})
            core.data("security.login", {"username": "boss", "password": "b0ss!"})
            core.data("security.saveUser", {"username": "reader", "role": "viewer", "password": "r3ad"})
            core.data("db.close")
        before = sorted(os.listdir(self.dir.name))
        self.launch()
        self.assertTrue(wait_for(lambda: app_windows(), 60), "the window never showed")
        time.sleep(1)
        self.main = min(app_windows(), key=int)  # made before the sign-in prompts
        self.assertTrue(self.answer("reader"), "no sign-in prompt")
        self.assertTrue(self.answer("r3ad"), "no password prompt")
        self.assertTrue(wait_for(lambda: screen_pixel(*FIRST_HEADING) == HEADER_FILL), screen_pixel(*FIRST_HEADING))
        click(FILE_TAB)
        click(COMPACT_REPAIR_BUTTON)
        self.shot("12-viewer-compact-refused")
        self.assertTrue(self.answer(), "a Viewer's Compact & Repair said nothing")
        self.assertEqual(sorted(os.listdir(self.dir.name)), before)
        self.assertRowsBecome("SELECT ID, Name FROM Customers", [[8, "Kept"]])

    def test_forms_one_store_and_a_grouped_report_printed(self):
        """A form saved through the core opens in the window and takes an edit; a form the
        window's wizard makes is listed by the core, from the database file alone; a grouped
        report shown in the window prints with its groups, subtotals and totals."""
        self.restart()
        subprocess.run([QD_SQL, self.db, "INSERT INTO Customers VALUES (1, 'Ada')"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([QD_SQL, self.db, "CREATE TABLE Sales (ID LONG, Region TEXT(10), Price CURRENCY)"],
                       check=True, stdout=subprocess.DEVNULL)
        for i in range(1, 21):
            subprocess.run([QD_SQL, self.db, "INSERT INTO Sales VALUES (%d, '%s', %d.25)" %
                            (i, "East" if i % 2 else "West", i)], check=True, stdout=subprocess.DEVNULL)
        with self.core() as core:
            core.data("db.open", {"filePath": self.db, "readOnly": "false"})
            core.data("app.saveForm", {"formName": "CoreForm", "definition": CORE_FORM})
            core.data("db.close")

        # The core's form in the window: Forms category, double-click, Name edited, saved on leaving.
        self.start()
        for _ in range(3):
            click(CATEGORY_BUTTON)
        # A loaded display can take the two clicks apart: double-click again until the form shows.
        for _ in range(3):
            subprocess.run(["xdotool", "mousemove", str(FIRST_OBJECT[0]), str(FIRST_OBJECT[1]), "click",
                            "--repeat", "2", "--delay", "80", "1"], check=True)
            if wait_for(lambda: screen_pixel(*CORE_FORM_BOX_EDGE) == BOX_BORDER, 10):
                break
        self.assertEqual(screen_pixel(*CORE_FORM_BOX_EDGE), BOX_BORDER, "the core's form did not open")
        self.shot("8-core-form")
        click(CORE_FORM_NAME_BOX)
        key("ctrl+a")
        type_text("Ada Lovelace")
        key("Tab")
        click(FILE_TAB)
        click(CLOSE_DB_BUTTON)
        for _ in range(3):
            if not [w for w in app_windows() if w != self.main]:
                break
            answer_prompt(self.main)
        self.assertRowsBecome("SELECT Name FROM Customers", [["Ada Lovelace"]])
        self.restart()

        # The window's Form Wizard saves a form; the core lists it from the file alone.
        self.start()
        click(CREATE_TAB)
        click(FORM_WIZARD_BUTTON)
        self.assertTrue(self.answer("WinForm"), "the wizard asked no form name")
        self.assertTrue(self.answer("Sales"), "the wizard asked no record source")
        self.assertTrue(self.answer(""), "the wizard asked no button caption")
        self.assertTrue(self.answer(), "the wizard reported nothing")
        self.restart()
        self.assertFalse(os.path.exists(self.db + ".qd_app.json"))
        with self.core() as core:
            core.data("db.open", {"filePath": self.db, "readOnly": "false"})
            listed = core.data("app.listObjects", {"objectType": "forms"})["objects"]
            core.data("db.close")
        self.assertEqual(sorted(o["name"] for o in listed), ["CoreForm", "WinForm"])

        # The grouped report of Sales, printed and read back.
        self.start()
        click(CATEGORY_BUTTON)  # Tables: Customers, Sales
        subprocess.run(["xdotool", "mousemove", str(FIRST_OBJECT[0]), str(FIRST_OBJECT[1] + 18), "click",
                        "--repeat", "2", "--delay", "80", "1"], check=True)
        time.sleep(1)
        click(CREATE_TAB)
        click(REPORT_WIZARD_BUTTON)
        self.assertTrue(answer_prompt(self.main, None, "y"), "the wizard asked no kind of report")
        self.assertTrue(self.answer("Region"), "the wizard asked no group column")
        self.assertTrue(self.answer("Price"), "the wizard asked no sum column")
        self.shot("9-grouped-report")
        click(EXTERNAL_TAB)
        click(PRINT_PDF_BUTTON)
        pdf = os.path.join(self.dir.name, "grouped.pdf")
        self.assertTrue(self.answer(pdf), "Print/PDF asked no path")
        self.assertTrue(self.answer(), "Print/PDF reported nothing")
        self.assertEqual(subprocess.run(["qpdf", "--check", pdf], capture_output=True).returncode, 0)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True,
                              text=True).stdout
        for part in ("Grouped Summary Report: [Sales] (Grouped by Region)", "Source: shop.accdb",
                     "[Region] = East", "[Region] = West", "GROUP SUBTOTAL [East]: Count = 10",
                     "GRAND TOTALS: Total Records = 20 | Grand Sum(Price) = 215.00", "$20.25"):
            self.assertIn(part, text)
        for i in range(1, 21):
            self.assertIn("$%d.25" % i, text)
        self.assertNotIn(self.dir.name, text)


if __name__ == "__main__":
    unittest.main()
