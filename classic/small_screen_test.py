"""The classic window on an 800x600 screen: it fits the screen, and the
ribbon row that is wider than the window scrolls with its arrow buttons, so
the commands at its right end (Save Query, SQL / Design) are reached by real
clicks, and the diagram's own buttons (Delete Join, + Add Table) stand inside
its canvas; the saved query is read back with qd-sql.

Run inside an 800x600 display: xvfb-run -a -s "-screen 0 800x600x24 -noreset" python3 -m
unittest small_screen_test, with QD_STUDIO and QD_SQL naming the built executables.
"""

import subprocess
import unittest

from click_through_test import QD_SQL, StudioWindowCase, answer_prompt, app_windows, click, screen_pixel, wait_for

CREATE_TAB = (204, 18)
QUERY_DESIGN_BUTTON = (321, 55)   # "Query Design - New Query", third on the CREATE row
RIBBON_RIGHT = (776, 55)          # the ribbon's right arrow at an 800-pixel width
SAVE_QUERY_AFTER_TWO = (627, 55)  # "Save Query" once the QUERY row moved two buttons
SQL_DESIGN_AFTER_THREE = (642, 55)  # "SQL / Design" once it moved three
SIDE_PANE_FIRST = (650, 133)
DELETE_JOIN_FILL = (405, 136)     # inside "Delete Join [X]" at the diagram's top right
ADD_TABLE_FILL = (568, 136)       # inside "+ Add Table to Query"      # the Add Tables pane's first table (Customers)


def window_size(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], check=True, capture_output=True,
                         text=True).stdout
    size = [line for line in out.splitlines() if "Geometry:" in line][0].split()[-1]
    return tuple(int(n) for n in size.split("x"))


class SmallScreenTest(StudioWindowCase):
    def test_the_ribbon_scrolls_to_save_query(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorindale Studio"],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertTrue(wait_for(lambda: len(app_windows()) == 1))
        main = app_windows()[0]
        width, height = window_size(main)
        self.assertLessEqual(width, 800)
        self.assertLessEqual(height, 600)

        click(CREATE_TAB)
        click(QUERY_DESIGN_BUTTON)
        subprocess.run(["xdotool", "mousemove", str(SIDE_PANE_FIRST[0]), str(SIDE_PANE_FIRST[1]), "click",
                        "--repeat", "2", "--delay", "80", "1"], check=True)
        # The diagram's own buttons stand inside its narrower canvas (waited for: a loaded machine may take
        # a while to paint the design view).
        painted = wait_for(lambda: screen_pixel(*DELETE_JOIN_FILL) == (228, 228, 244)
                           and screen_pixel(*ADD_TABLE_FILL) == (230, 230, 230))
        self.shot("small-1-query-design")
        self.assertTrue(painted, f"diagram buttons read {screen_pixel(*DELETE_JOIN_FILL)} and "
                                 f"{screen_pixel(*ADD_TABLE_FILL)}")
        click(RIBBON_RIGHT)
        click(RIBBON_RIGHT)
        self.shot("small-2-scrolled")
        click(SAVE_QUERY_AFTER_TWO)
        self.assertTrue(answer_prompt(main, "Q1"), "Save Query asked no name")
        for _ in range(3):
            if not [w for w in app_windows() if w != main]:
                break
            answer_prompt(main)
        # The saved query runs in the file.
        saved = subprocess.run([QD_SQL, self.db, "SELECT * FROM Q1"], capture_output=True, text=True)
        self.assertEqual(saved.returncode, 0, saved.stdout + saved.stderr)
        self.assertIn("Name", saved.stdout.splitlines()[0])
        click(RIBBON_RIGHT)
        click(SQL_DESIGN_AFTER_THREE)
        self.shot("small-3-sql-design")


if __name__ == "__main__":
    unittest.main()
