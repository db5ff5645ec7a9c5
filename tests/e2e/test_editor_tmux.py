"""The editor in a real terminal: tmux, 80 x 25, the release build."""
import os
import signal
import unittest

from harness import RELEASE, SIGNATURE, Tmux, TmuxTest, make_infozip, make_zip, read_bytes, run, zip_comment

COMMENT = b"Hello from zip\nSecond row"  # zip -z stores LF as CR LF


def stty_flags(text):
    return set(text.replace("\n", " ").split())


class EditorInTmux(TmuxTest):
    def setUp(self):
        super().setUp()
        self.archive = make_infozip(self.path("a.zip"), {"x.txt": b"x" * 100}, comment=COMMENT)

    def open_editor(self, cols=80, rows=25):
        session = Tmux("%s a.zip" % RELEASE, self.dir, cols, rows,
                       after="stty -a > %s;" % self.path("stty.txt"))
        self.sessions.append(session)
        session.wait_text("Ins Off")
        return session

    def stty_after(self):
        with open(self.path("stty.txt")) as f:
            return stty_flags(f.read())

    def test_screen_typing_and_saving(self):
        t = self.open_editor()
        lines = t.screen()
        self.assertEqual(lines[0], " F1 = Help" + " " * 18 + "Quorvane by Varo Quillby" + " " * 19 + "Ins Off")
        self.assertEqual(lines[1].rstrip(), "Hello from zip")
        self.assertEqual(lines[2].rstrip(), "Second row")
        self.assertEqual([line.strip() for line in lines[3:11]], [""] * 8)
        self.assertEqual(lines[11].rstrip(),
                         "   Esc = Abort│Arrows move│^Y = Del line│^N = Ins Line│^D = Draw│F10/^S = save")
        colours = t.screen(escapes=True)
        self.assertIn("\x1b[30m\x1b[47m", colours[0])  # the title bar is inverse
        self.assertIn("\x1b[93m", "".join(colours[11:15]))  # the disclaimer is yellow
        t.keys("End")
        t.text("!!")
        t.keys("Down", "Home", "Insert")
        t.wait_text("Ins On")
        t.text("New ")
        t.wait_text("New Second row")
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Hello from zip!!\r\nNew Second row\r\n")
        self.assertEqual(run(["unzip", "-tqq", self.archive])[0], 0)
        # The editor's screen has gone, the shell's is back with the archive's line, and below it
        # what the save did.
        lines = t.screen()
        scanning = next(i for i, line in enumerate(lines) if line.startswith("Scanning "))
        self.assertEqual(lines[scanning + 1], "Saved the comment of a.zip.")
        self.assertNotIn("Ins O", "\n".join(lines))
        flags = self.stty_after()
        self.assertIn("echo", flags)
        self.assertIn("icanon", flags)

    def test_leaving_without_saving_keeps_the_archive(self):
        before = read_bytes(self.archive)
        t = self.open_editor()
        t.text("changed")
        # A lone Esc answers once the key decoder's short delay has passed (its wait is pinned by
        # the keyboard's own tests); here it answers at all.
        t.keys("Escape")
        t.wait_text("Are you sure (Y/N)?")
        t.keys("N")
        t.wait_for(lambda lines: "Are you sure" not in "\n".join(lines))
        t.keys("Escape")
        t.wait_text("Are you sure (Y/N)?")
        t.keys("Y")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(read_bytes(self.archive), before)

    def test_ctrl_c_ends_with_255_and_restores_the_terminal(self):
        before = read_bytes(self.archive)
        t = self.open_editor()
        t.text("lost")
        t.keys("C-c")
        self.assertEqual(t.exit_code(), 255)
        self.assertEqual(read_bytes(self.archive), before)
        flags = self.stty_after()
        self.assertIn("echo", flags)
        self.assertIn("icanon", flags)

    # Every signal that ends the editor, the code the shell sees, and how it is sent: Ctrl-\ is
    # SIGQUIT from the keyboard; the crash signals come from kill, as a fault would raise them.
    ENDING_SIGNALS = [
        (signal.SIGTERM, 143, None),
        (signal.SIGHUP, 129, None),
        (signal.SIGQUIT, 131, "C-\\"),
        (signal.SIGSEGV, 139, None),
        (signal.SIGBUS, 135, None),
        (signal.SIGFPE, 136, None),
        (signal.SIGILL, 132, None),
        (signal.SIGABRT, 134, None),
    ]

    def test_every_signal_that_ends_the_editor_restores_the_terminal(self):
        before = read_bytes(self.archive)
        for sig, code, key in self.ENDING_SIGNALS:
            with self.subTest(signal=signal.Signals(sig).name):
                # No core files from the crash signals; the rest is as a user has it.
                t = Tmux("ulimit -c 0; %s a.zip" % RELEASE, self.dir, 80, 30,
                         after="stty -a > %s;" % self.path("stty.txt"))
                self.sessions.append(t)
                t.wait_text("Ins Off")
                t.text("lost")
                t.wait_text("losto from zip")
                if key:
                    t.keys(key)
                else:
                    os.kill(t.program_pid(), sig)
                self.assertEqual(t.exit_code(), code)
                flags = self.stty_after()
                self.assertIn("echo", flags)
                self.assertIn("icanon", flags)
                state = t.tmux("display-message", "-p", "-t", "t",
                               "#{cursor_flag} #{wrap_flag} #{cursor_y} #{alternate_on}")
                visible, wrap, row, alternate = state.stdout.decode().split()
                self.assertEqual((visible, wrap), ("1", "1"))  # the cursor shown, autowrap back on
                # The shell's screen back, the cursor on a line of its own below the archive's.
                self.assertEqual(alternate, "0")
                lines = t.screen()
                self.assertNotIn("Ins O", "\n".join(lines))
                scanning = next(i for i, line in enumerate(lines) if line.startswith("Scanning "))
                self.assertGreater(int(row), scanning)
                self.assertEqual(read_bytes(self.archive), before)
                t.close()

    def test_dumb_terminals_are_refused(self):
        before = read_bytes(self.archive)
        for setting, says in (("TERM=dumb", 'TERM is "dumb".'), ("TERM=", "TERM is empty."),
                              ("-u TERM", "TERM is not set.")):
            with self.subTest(setting=setting):
                t = Tmux("env %s %s a.zip" % (setting, RELEASE), self.dir, 80, 25)
                self.sessions.append(t)
                self.assertEqual(t.exit_code(), 2)
                screen = "\n".join(t.screen(joined=True))
                self.assertIn("Edit mode needs a terminal that can place the cursor; " + says, screen)
                self.assertNotIn("Ins Off", screen)
                self.assertEqual(read_bytes(self.archive), before)
                t.close()

    def test_ctrl_z_fg_and_resize_repaint(self):
        # An interactive shell with job control, as a user has it.
        t = Tmux("bash --norc --noprofile -i", self.dir, 80, 30, env={"PS1": "prompt$ "})
        self.sessions.append(t)
        t.wait_text("prompt$")
        t.text("%s a.zip" % RELEASE)
        t.keys("Enter")
        t.wait_text("Ins Off")
        t.text("Z")
        t.wait_text("Zello from zip")  # read before Ctrl-Z: the terminal drops unread input at a signal key
        t.keys("C-z")
        lines = t.wait_text("Stopped")
        # The shell's screen is back meanwhile, its lines below the archive's, the editor gone.
        stopped = next(i for i, line in enumerate(lines) if "Stopped" in line)
        scanning = next(i for i, line in enumerate(lines) if line.startswith("Scanning "))
        self.assertGreater(stopped, scanning)
        self.assertNotIn("Esc = Abort", "\n".join(lines))
        t.text("stty -a > stty.txt; fg")
        t.keys("Enter")
        # Repainted on return: the shell's lines are gone (stty ran before fg).
        t.wait_for(lambda lines: "Esc = Abort" in "\n".join(lines) and "Stopped" not in "\n".join(lines))
        self.assertIn("icanon", self.stty_after())
        t.tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
        t.wait_text("Esc = Abort")
        t.text("Y")
        t.keys("F10")
        # The save's line, and right below it the shell's prompt (which comes a moment later).
        def saved_then_prompt(lines):
            at = next((i for i, line in enumerate(lines) if line == "Saved the comment of a.zip."), None)
            return at is not None and at + 1 < len(lines) and lines[at + 1].startswith("prompt$")
        t.wait_for(saved_then_prompt)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"ZYllo from zip\r\nSecond row\r\n")

    def test_a_failed_save_reports_and_restores_the_terminal(self):
        size = os.path.getsize(self.archive)
        t = Tmux("prlimit --fsize=%d %s a.zip" % (size + 4, RELEASE), self.dir, 80, 25,
                 after="stty -a > %s;" % self.path("stty.txt"))
        self.sessions.append(t)
        t.wait_text("Ins Off")
        t.keys("PgDn")
        t.text("a much longer comment than before")
        t.keys("F10")
        self.assertEqual(t.exit_code(), 2)
        self.assertIn("Unable to write to file", "\n".join(t.screen()))
        self.assertIn("icanon", self.stty_after())
        self.assertEqual(os.path.getsize(self.archive), size)
        self.assertEqual(zip_comment(self.archive), b"Hello from zip\r\nSecond row")

    def test_a_window_made_too_small_shows_a_notice_and_ignores_keys(self):
        t = self.open_editor()
        editor = t.screen()
        t.tmux("resize-window", "-t", "t", "-x", "60", "-y", "20")
        lines = t.wait_text("Enlarge the terminal to 80 x 24")
        self.assertEqual(lines[0], "Enlarge the terminal to 80 x 24")
        self.assertEqual([line for line in lines[1:] if line.strip()], [])  # nothing else, nowhere
        t.text("typed while hidden")
        t.keys("Insert", "C-y", "F10")  # would change the grid and save: nothing acts
        lines = t.idle()
        self.assertIsNotNone(lines, "the program ended on a key it should have ignored")
        self.assertEqual(lines[0], "Enlarge the terminal to 80 x 24")
        t.tmux("resize-window", "-t", "t", "-x", "80", "-y", "25")
        t.wait_for(lambda lines: lines == editor)  # everything drawn again, as it was
        t.tmux("resize-window", "-t", "t", "-x", "79", "-y", "25")
        t.wait_text("Enlarge the terminal")
        t.keys("C-c")  # the break key still ends the program
        self.assertEqual(t.exit_code(), 255)
        self.assertIn("icanon", self.stty_after())
        self.assertEqual(zip_comment(self.archive), b"Hello from zip\r\nSecond row")

    def test_ctrl_l_redraws_the_whole_screen_and_changes_nothing_else(self):
        t = self.open_editor()
        tty = t.pane_tty()

        def scribble():
            with open(tty, "w") as out:  # stray output from another program on the same terminal
                out.write("\x1b[5;10HSTRAY OUTPUT\x1b[20;1HMORE")
            t.wait_text("STRAY OUTPUT")

        def redrawn_as(expected):
            t.keys("C-l")
            return t.wait_for(lambda lines: lines == expected)

        t.text("X")
        t.wait_text("Xello from zip")
        screens = {"editor": t.screen()}
        scribble()
        redrawn_as(screens["editor"])
        t.keys("C-d")
        screens["draw mode"] = t.wait_text("Current Drawing character is: Single Line")
        scribble()
        redrawn_as(screens["draw mode"])
        t.keys("M-p")
        screens["table"] = t.wait_text("Table of Special Characters")
        scribble()
        redrawn_as(screens["table"])
        t.keys("Escape")
        t.wait_text("Single Line")
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("Escape")
        screens["exit question"] = t.wait_text("Are you sure (Y/N)?")
        scribble()
        redrawn_as(screens["exit question"])
        t.keys("n")  # the question still waits for its answer: Ctrl-L was none
        t.wait_for(lambda lines: "Are you sure" not in "\n".join(lines))
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        # Nothing but the one typed X changed: Ctrl-L typed nothing and moved nothing.
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Xello from zip\r\nSecond row\r\n")

    def test_frames_of_changes_only_leave_what_a_full_repaint_shows(self):
        # The renderer sends only what changed since its last frame. After many such frames the
        # terminal must show exactly what a full repaint (Ctrl-L) shows: every glyph, every
        # colour and the cursor's place; a cell sent to a wrong place or in a wrong colour would
        # stay until then. Stray output first, so that the repaint can be seen to have happened.
        t = self.open_editor()
        tty = t.pane_tty()

        def shown():
            cursor = t.tmux("display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y},#{cursor_flag}").stdout
            return t.screen(escapes=True), cursor.decode().strip()

        def settled():
            # Every key sent has been answered, and tmux shows the last frame.
            t.idle()
            return shown()

        def same_after_repaint(what):
            before = settled()
            # The highlighted cell is the cursor: the terminal's own stays hidden.
            self.assertTrue(before[1].endswith(",0"), what + ": the terminal's cursor is hidden")
            with open(tty, "w") as out:
                out.write("\x1b[5;10H\x1b[41mSTRAY\x1b[0m")
            t.wait_text("STRAY")
            t.keys("C-l")
            t.wait_for(lambda lines: "STRAY" not in "\n".join(lines))
            self.assertEqual(settled(), before, what)

        t.keys("End")
        t.text("!! typed")
        t.keys("Down", "Home", "Insert")
        t.text("inserted ")
        t.keys("Right", "Right", "Delete", "Delete", "Up", "C-n", "Down", "Down", "C-y", "PageDown")
        t.text("row ten")
        t.keys("Insert", "PageUp", "C-Right")
        t.text("ZQ")
        t.wait_text("row ten")
        t.wait_text("Ins Off")
        same_after_repaint("editing")
        t.keys("C-d")
        t.wait_text("Single Line")
        for key in ["Down"] * 3 + ["Right"] * 6 + ["Up"] * 2 + ["Left"] * 3:
            t.keys(key)
        t.wait_for(lambda lines: "─" in lines[5] or "─" in lines[4])
        t.keys("M-d")
        t.wait_text("Double Line")
        t.keys("Down", "Down", "Right")
        t.wait_for(lambda lines: "═" in "\n".join(lines[1:11]))
        same_after_repaint("drawing")
        t.keys("M-p")
        t.wait_text("Table of Special Characters")
        t.keys("Right", "Right", "Down")
        same_after_repaint("the table")
        t.keys("Escape")
        t.wait_text("Double Line")
        t.keys("Escape")
        t.wait_text("Esc = Abort")
        t.keys("Escape")
        t.wait_text("Are you sure (Y/N)?")
        same_after_repaint("the exit question")
        t.keys("y")
        self.assertEqual(t.exit_code(), 0)

    def test_too_small_a_terminal_is_refused(self):
        # The refusal is a line of its own, whole on a terminal 80 wide.
        before = read_bytes(self.archive)
        for cols, rows in ((80, 23), (79, 24), (70, 20)):
            with self.subTest(size="%d x %d" % (cols, rows)):
                t = Tmux("%s a.zip" % RELEASE, self.dir, cols, rows)
                self.sessions.append(t)
                self.assertEqual(t.exit_code(), 2)
                self.assertIn("quorvane: the editor needs 80 x 24; this terminal is %d x %d" % (cols, rows),
                              t.screen(joined=True))
                self.assertEqual(read_bytes(self.archive), before)
                t.close()

    def test_hostile_comment_bytes_show_as_glyphs(self):
        hostile = b"\x1b]0;owned\x07\x1b[2J\x08X"
        self.archive = make_infozip(self.path("h.zip"), {"y.txt": b"y"}, comment=hostile)
        t = Tmux("%s h.zip" % RELEASE, self.dir, 80, 25)
        self.sessions.append(t)
        t.wait_text("Ins Off")
        title = t.tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.decode().strip()
        self.assertNotEqual(title, "owned")
        self.assertEqual(t.screen()[1].rstrip(), "←]0;owned•←[2J◘X")
        t.keys("Escape")
        t.wait_text("(Y/N)")
        t.keys("y")
        self.assertEqual(t.exit_code(), 0)


class TextInTmux(TmuxTest):
    """Linux text in a real terminal: pasted UTF-8 is typed into the grid and never acts as a key;
    a stored comment with LF line ends keeps its rows."""

    def open_editor(self, comment=b""):
        self.archive = make_zip(self.path("a.zip"), comment=comment)
        session = Tmux("%s a.zip" % RELEASE, self.dir)
        self.sessions.append(session)
        session.wait_text("Ins Off")
        return session

    def paste(self, t, text):
        """A paste as a terminal delivers it: the whole text at once, LF sent as CR (Enter)."""
        t.tmux("set-buffer", "-b", "p", text)
        t.tmux("paste-buffer", "-b", "p", "-t", "t", "-d")

    def test_pasted_box_is_typed_and_saved_as_cp437(self):
        t = self.open_editor()
        t.text("AB──CD")
        t.wait_text("AB──CD")
        t.keys("Enter")
        self.paste(t, "┌──┐\n│é │\n╚══╝")
        screen = t.wait_for(lambda s: s[4].startswith("╚══╝"))
        self.assertEqual([line.rstrip() for line in screen[1:5]], ["AB──CD", "┌──┐", "│é │", "╚══╝"])
        self.assertIn("^D = Draw", screen[11])  # still the editor: ─ was not F10
        self.assertNotIn("Saving", "\n".join(screen))
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"AB\xc4\xc4CD\r\n\xda\xc4\xc4\xbf\r\n"
                         b"\xb3\x82 \xb3\r\n\xc8\xcd\xcd\xbc\r\n")
        self.assertEqual(run(["unzip", "-tqq", self.archive])[0], 0)

    def test_pasted_glyphs_of_control_keys_act_as_none(self):
        t = self.open_editor()
        # ♦ is code 4 (Ctrl-D), ← code 27 (Esc): typed and dropped, neither draws nor asks.
        self.paste(t, "♦←x")
        screen = t.wait_for(lambda s: s[1].rstrip() == "♦x")
        self.assertIn("^D = Draw", screen[11])
        self.assertNotIn("Are you sure", "\n".join(screen))
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"\x04x\r\n")

    def test_pasted_box_in_draw_mode_and_in_the_table_changes_nothing(self):
        t = self.open_editor(b"keep")
        box = "┌──┐│é │╚══╝╔═╦╗♦←ÖáƒÄ"  # the codes of movement keys, Ctrl-D, Esc, Alt-P/D/S, ...
        t.keys("C-d")
        t.wait_text("Current Drawing character is: Single Line")
        self.paste(t, box)
        t.keys("M-p")  # still in draw mode: the table opens
        t.wait_text("Table of Special Characters")
        self.paste(t, box)
        t.keys("Right")  # the highlight moves from the first cell only now: ☻ is the pen
        t.wait_text("Current Drawing character is: ☻")
        screen = t.screen()
        self.assertIn("Table of Special Characters", screen[13])
        self.assertEqual(screen[1].rstrip(), "keep")
        t.keys("Enter")
        t.wait_for(lambda s: "Table of Special" not in "\n".join(s))
        t.keys("Right")
        t.wait_for(lambda s: s[1].startswith("☻☻"))
        t.keys("Escape")
        t.wait_text("^D = Draw")
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"\x02\x02ep\r\n")

    def test_a_paste_of_ten_full_rows_arrives_whole(self):
        t = self.open_editor()
        glyphs = "─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬░▒▓"
        rows = ["".join(glyphs[(r * 7 + c) % len(glyphs)] for c in range(80)) for r in range(10)]
        text = "".join(rows)  # 800 characters, 2,400 bytes: typing wraps at column 80
        self.assertEqual(len(text.encode()), 2400)
        self.paste(t, text)
        screen = t.wait_for(lambda s: s[10] == rows[9])
        self.assertEqual(screen[1:11], rows)
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        # Full rows carry no line break: the comment is the 800 characters in order.
        self.assertEqual(zip_comment(self.archive), SIGNATURE + text.encode("cp437"))

    def test_lf_only_comment_from_zipfile_round_trips(self):
        t = self.open_editor(b"first\nsecond\n\nfourth")
        screen = t.screen()
        self.assertEqual([line.rstrip() for line in screen[1:6]], ["first", "second", "", "fourth", ""])
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"first\r\nsecond\r\n\r\nfourth\r\n")
        self.assertEqual(run(["unzip", "-tqq", self.archive])[0], 0)


if __name__ == "__main__":
    unittest.main()
