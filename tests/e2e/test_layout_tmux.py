"""The editor's two screens in a real terminal (tmux), the release build: at 80 x 24, the size
terminals open at, every row of the layout of one row less in each view; at 80 x 25 the full
screen; a resize between the two draws the other layout. Also F1 and back, the 8-bit forms of the
Alt keys (UTF-8 "ä" as tmux passes it on from an xterm with its defaults) and bracketed paste."""
import unittest

from harness import RELEASE, SIGNATURE, Tmux, TmuxTest, make_zip, zip_comment

COMMENT = b"Hello from zip\nSecond row"
TITLE = " F1 = Help" + " " * 18 + "Quorvane by Varo Quillby" + " " * 19 + "Ins Off"
EDIT_KEYS = "   Esc = Abort│Arrows move│^Y = Del line│^N = Ins Line│^D = Draw│F10/^S = save"
DRAW_KEYS = "   ESC = Done│Alt-S = Single│Alt-D = Double│Alt-P = select Paint character"
PEN = "Current Drawing character is: "
DISCLAIMER = [
    "Quorvane rewrites the comment of a ZIP archive in place and keeps no",
    "backup copy. Keep a copy of any archive you cannot afford to lose.",
    "Archives it cannot walk safely are reported and left untouched.",
    "This program is provided as is, without warranty of any kind. The",
    "author accepts no liability for any damage or loss of data that may",
    "come from its use. By using it you accept these terms.",
]
TABLE_TITLE = " " * 20 + "Table of Special Characters"
TABLE_HELP = "Use arrows to select character.  Esc to abort.  Enter to select."
QUESTION = "About to Exit without saving.  Are you sure (Y/N)?"
# The Table of Special Characters, as code page 437 codes.
SPECIAL = [
    [1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20, 21, 22],
    [23, 24, 25, 26, 28, 29, 30, 31, 128, 129, 130, 131, 132, 133, 134],
    list(range(135, 150)), list(range(150, 165)), list(range(165, 180)),
    [180] + list(range(190, 204)), list(range(204, 219)), list(range(219, 234)), list(range(234, 249)),
    [249, 250, 251, 252, 253, 254, 255, 23, 32, 32, 32, 32, 32, 32, 32],
]
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(code):
    return LOW_GLYPHS[code] if code < 32 else bytes([code]).decode("cp437")


def table_row(i):
    row = [" "] * 80
    for j, code in enumerate(SPECIAL[i - 1], 1):
        row[4 * j + 4] = glyph(code)
    return "".join(row).rstrip()


def expected(rows, view, name, grid, changed=False, pen="Single Line", message=""):
    """The screen, row by row without trailing spaces: view is "editor", "draw" or "table"."""
    lines = [TITLE] + grid + [""] * (10 - len(grid))
    if view == "editor":
        lines += [EDIT_KEYS, name + (" (changed)" if changed else "")]
    else:
        help_in_bar = view == "table" and rows == 24
        lines += [TABLE_HELP if help_in_bar else DRAW_KEYS, PEN + pen]
    if view == "table":
        lines += [TABLE_TITLE] + [table_row(i) for i in range(1, 11)] + ([TABLE_HELP] if rows == 25 else [])
    else:
        lines += [""] + DISCLAIMER[:3] + [""] + DISCLAIMER[3:] + [""] * (rows - 21)
        lines[rows - 1] = message
    return lines


class Layouts(TmuxTest):
    def setUp(self):
        super().setUp()
        self.archive = make_zip(self.path("a.zip"), comment=COMMENT)
        self.name = self.path("a.zip")

    def open(self, rows):
        t = Tmux("%s a.zip" % RELEASE, self.dir, 80, rows)
        self.sessions.append(t)
        t.wait_text("Ins Off")
        return t

    def shown(self, t):
        """The screen once the editor waits, its rows without trailing spaces (capture-pane ends
        its last row with a line break too)."""
        return [line.rstrip() for line in t.idle()][:-1]

    def walk_every_view(self, rows):
        """The editor, typed into, draw mode, the table, the exit question and a message, each
        screen whole; then a save, and the shell's screen with the line that says so."""
        t = self.open(rows)
        grid = ["Hello from zip", "Second row"]
        self.assertEqual(self.shown(t), expected(rows, "editor", self.name, grid))
        t.text("X")
        grid[0] = "Xello from zip"
        self.assertEqual(self.shown(t), expected(rows, "editor", self.name, grid, changed=True))
        t.keys("C-d")
        self.assertEqual(self.shown(t), expected(rows, "draw", self.name, grid))
        t.keys("M-p")
        self.assertEqual(self.shown(t), expected(rows, "table", self.name, grid, pen="☺"))
        t.keys("Right")
        self.assertEqual(self.shown(t), expected(rows, "table", self.name, grid, pen="☻"))
        t.keys("Escape")
        t.wait_text("Single Line")
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("Escape")
        t.wait_text("(Y/N)")
        self.assertEqual(self.shown(t), expected(rows, "editor", self.name, grid, changed=True, message=QUESTION))
        t.keys("n")
        # A character code page 437 lacks, pasted: left out, and the message row says so.
        t.tmux("set-buffer", "-b", "p", "€")
        t.tmux("paste-buffer", "-p", "-b", "p", "-t", "t", "-d")
        t.wait_text("left out")
        self.assertEqual(self.shown(t), expected(rows, "editor", self.name, grid, changed=True,
                                                 message="1 characters left out: code page 437 lacks them"))
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        lines = [line.rstrip() for line in t.screen()]
        scanning = next(i for i, line in enumerate(lines) if line.startswith("Scanning "))
        self.assertEqual(lines[scanning + 1], "Saved the comment of a.zip.")
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Xello from zip\r\nSecond row\r\n")

    def test_every_row_at_80_x_24(self):
        self.walk_every_view(24)

    def test_every_row_at_80_x_25(self):
        self.walk_every_view(25)

    def test_a_resize_between_24_and_25_rows_draws_the_other_layout(self):
        t = self.open(25)
        grid = ["Hello from zip", "Second row"]
        t.keys("C-d", "M-p")
        self.assertEqual(self.shown(t), expected(25, "table", self.name, grid, pen="☺"))
        for rows in (24, 25, 24):
            t.tmux("resize-window", "-t", "t", "-x", "80", "-y", str(rows))
            t.wait_for(lambda lines: len(lines) == rows + 1 and lines[11].rstrip() == (TABLE_HELP if rows == 24 else DRAW_KEYS))
            self.assertEqual(self.shown(t), expected(rows, "table", self.name, grid, pen="☺"))
        t.keys("Escape")
        t.wait_text("Single Line")
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("Escape")
        t.wait_text("(Y/N)")
        self.assertEqual(self.shown(t), expected(24, "editor", self.name, grid, message=QUESTION))
        t.tmux("resize-window", "-t", "t", "-x", "80", "-y", "30")
        t.wait_for(lambda lines: len(lines) == 31 and lines[24].startswith("About to Exit"))
        self.assertEqual(self.shown(t), expected(25, "editor", self.name, grid, message=QUESTION) + [""] * 5)
        t.keys("y")
        self.assertEqual(t.exit_code(), 0)

    def test_f1_shows_every_key_and_any_key_goes_back(self):
        t = self.open(24)
        t.keys("C-d", "Right")
        before = self.shown(t)
        t.keys("F1")
        lines = t.wait_text("Any key goes back")
        help_text = "\n".join(lines)
        for key in ("Alt-U, ^U", "Alt-E, ^R", "F10, ^S", "Alt-P", "Esc, move, then ^D"):
            self.assertIn(key, help_text)
        t.keys("Down")  # goes back, and draws nothing
        t.wait_text("Single Line")
        self.assertEqual(self.shown(t), before)
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"\xc4\xc4llo from zip\r\nSecond row\r\n")


class EightBitAlt(TmuxTest):
    """What tmux passes on when the xterm around it sends Alt-D with its defaults: "ä" in UTF-8."""

    def test_a_umlaut_is_alt_d_in_draw_mode_and_a_character_in_the_editor(self):
        archive = make_zip(self.path("a.zip"), comment=b"")
        t = Tmux("%s a.zip" % RELEASE, self.dir, 80, 24)
        self.sessions.append(t)
        t.wait_text("Ins Off")
        t.raw("ä".encode())  # in the editor: the character
        t.wait_for(lambda lines: lines[1].startswith("ä"))
        t.keys("Down", "Home", "C-d")
        t.wait_text("Single Line")
        t.raw("ä".encode())  # in draw mode: Alt-D
        t.wait_text("Double Line")
        t.keys("Right", "Right", "Right")
        t.wait_for(lambda lines: lines[2].startswith("═══"))
        t.raw("ó".encode())  # Alt-S
        t.wait_text("Single Line")
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"\x84\r\n\xcd\xcd\xcd\xcd\r\n")


class BracketedPaste(TmuxTest):
    """tmux pastes with the marks of bracketed paste (paste-buffer -p) once the editor asked for
    them: a paste of several lines is typed, line breaks and all, and what runs past row 10 is
    counted, never typed over it."""

    def test_a_paste_of_several_lines_and_one_too_long(self):
        archive = make_zip(self.path("a.zip"), comment=b"")
        t = Tmux("%s a.zip" % RELEASE, self.dir, 80, 24)
        self.sessions.append(t)
        t.wait_text("Ins Off")
        t.keys("PageDown", "Up")
        t.tmux("set-buffer", "-b", "p", "row nine\nrow ten\nrow eleven\nrow twelve")
        t.tmux("paste-buffer", "-p", "-b", "p", "-t", "t", "-d")
        lines = t.wait_text("did not fit")
        self.assertEqual(lines[23].rstrip(), "20 characters of the paste did not fit")
        self.assertEqual([line.rstrip() for line in lines[9:11]], ["row nine", "row ten"])
        t.keys("Escape")  # the message goes with the next key
        t.wait_text("(Y/N)")
        t.keys("n")
        t.wait_for(lambda lines: lines[23].strip() == "")
        t.keys("C-u")  # the paste was one change
        t.wait_for(lambda lines: lines[9].strip() == "" and lines[10].strip() == "")
        t.keys("C-r", "F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"\r\n" * 8 + b"row nine\r\nrow ten\r\n")


if __name__ == "__main__":
    unittest.main()
