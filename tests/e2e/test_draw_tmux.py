"""Draw mode in a real terminal: boxes, crossings and paint characters drawn with the keys a user
presses, seen on the screen as UTF-8 and saved in the archive as code page 437 bytes."""
import os
import unittest

from harness import RELEASE, SIGNATURE, TempDirTest, Tmux, needs, make_zip, zip_comment

EDITOR_BAR = "^D = Draw"
DRAW_STATUS = "Current Drawing character is: "


@needs("tmux")
class DrawInTerminal(TempDirTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.access(RELEASE, os.X_OK), "build it first: cmake --workflow --preset release")
        self.archive = make_zip(self.path("a.zip"))
        self.term = Tmux("%s a.zip" % RELEASE, cwd=self.dir)
        self.addCleanup(self.term.close)
        self.term.wait_text(EDITOR_BAR)

    def press(self, *names):
        self.term.keys(*names)

    def times(self, n, name):
        self.press(*[name] * n)

    def enter_draw_mode(self):
        self.press("C-d")
        self.term.wait_text(DRAW_STATUS + "Single Line")

    def leave_draw_mode(self):
        # A lone Esc waits out the keyboard's Esc delay; nothing else is sent until it has counted.
        self.press("Escape")
        self.term.wait_text(EDITOR_BAR)

    def save(self):
        self.press("F10")
        self.assertEqual(self.term.exit_code(), 0)

    def test_a_closed_box_and_a_crossing_are_saved_as_cp437(self):
        # The box: from (3, 2) round a 5 x 3 rectangle with the single pen.
        self.press("Down", "Right", "Right")
        self.enter_draw_mode()
        self.times(4, "Right")
        self.times(2, "Down")
        self.times(4, "Left")
        self.times(2, "Up")
        self.term.wait_for(lambda s: s[2][:7] == "  ┌───┐" and s[3][:7] == "  │   │" and s[4][:7] == "  └───┘")
        self.leave_draw_mode()

        # A single line down column 14, rows 1 to 5, then a double run along row 3 across it.
        self.press("Up", *["Right"] * 11)
        self.enter_draw_mode()
        self.times(4, "Down")
        self.leave_draw_mode()
        self.press("Up", "Up", "Left", "Left", "Left")
        self.enter_draw_mode()
        self.press("M-d")
        self.term.wait_text(DRAW_STATUS + "Double Line")
        self.times(6, "Right")
        screen = self.term.wait_for(lambda s: s[3][10:17] == "═══╪═══")
        self.assertEqual(screen[1][:14], " " * 13 + "│")
        self.assertEqual(screen[2][:14], "  ┌───┐      │")
        self.assertEqual(screen[3][:17], "  │   │   ═══╪═══")
        self.assertEqual(screen[4][:14], "  └───┘      │")
        self.assertEqual(screen[5][:14], " " * 13 + "│")
        self.leave_draw_mode()
        self.save()

        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"".join(row + b"\r\n" for row in [
            b" " * 13 + b"\xb3",
            b"  \xda\xc4\xc4\xc4\xbf" + b" " * 6 + b"\xb3",
            b"  \xb3   \xb3   \xcd\xcd\xcd\xd8\xcd\xcd\xcd",
            b"  \xc0\xc4\xc4\xc4\xd9" + b" " * 6 + b"\xb3",
            b" " * 13 + b"\xb3",
        ]))

    def test_a_paint_character_from_the_table(self):
        self.enter_draw_mode()
        self.press("M-p")
        self.term.wait_text("Table of Special Characters")
        self.press("Right", "Right")  # row 1, column 3: code 3, shown as a heart
        self.term.wait_text(DRAW_STATUS + "♥")
        self.press("Enter")
        self.term.wait_for(lambda s: EDITOR_BAR not in "".join(s) and "Table of Special" not in "".join(s))
        self.times(2, "Right")
        self.term.wait_for(lambda s: s[1].rstrip() == "♥♥♥")
        self.leave_draw_mode()
        self.save()
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"\x03\x03\x03\r\n")


if __name__ == "__main__":
    unittest.main()
