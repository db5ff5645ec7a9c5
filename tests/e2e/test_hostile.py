"""Hostile content: bytes of a comment or of a file name that would act on the terminal, and comment
lengths at the limits of the length field and of what the program writes."""
import os
import re
import unittest

from harness import (RELEASE, SIGNATURE, Tmux, TmuxTest, make_zip, quorvane, read_bytes, readers_accepting,
                     run, write, zip_comment)

# An OSC that sets the window title, a CSI that clears the screen, the alternate screen, a full
# reset, and the 8-bit CSI (0x9B, "¢" in code page 437).
HOSTILE = b"\x1b]0;owned\x07\x1b[2J\x1b[?1049h\x1bc\x9b2J"
# The program's own sequences: CSI with digits, ";" and "?" only.
OWN_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


class Terminal(TmuxTest):
    """The program in tmux with everything it sends to the terminal recorded."""

    def start(self, command):
        """Starts command in tmux once the recording runs; returns the session and the pane's title."""
        self.raw = self.path("raw.bin")
        t = Tmux("read go; " + command, self.dir)
        self.sessions.append(t)
        title = self.title(t)
        t.tmux("pipe-pane", "-t", "t", "-o", "cat >> %s" % self.raw)
        t.keys("Enter")
        return t, title

    def title(self, t):
        return t.tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.decode().strip()

    def assert_only_own_sequences(self, t):
        """Nothing but the program's own CSI sequences, UTF-8 text and line ends reached the pane."""
        t.tmux("pipe-pane", "-t", "t")  # ends the recording, so that the file is complete
        text = read_bytes(self.raw).decode("utf-8")  # raises on a byte that is not UTF-8
        self.assertNotIn("\x1b]", text)
        rest = OWN_SEQUENCE.sub("", text)
        controls = sorted({c for c in rest if (ord(c) < 0x20 and c not in "\r\n") or 0x7F <= ord(c) < 0xA0})
        self.assertEqual(controls, [], "control characters reached the terminal")


class HostileBytes(Terminal):
    def test_a_comment_shows_its_control_bytes_as_glyphs(self):
        make_zip(self.path("h.zip"), comment=HOSTILE + b"\r\nsecond row")
        before = read_bytes(self.path("h.zip"))
        t, title = self.start("%s h.zip" % RELEASE)
        lines = t.wait_text("Ins Off")
        self.assertEqual(lines[1].rstrip(), "←]0;owned•←[2J←[?1049h←c¢2J")
        self.assertEqual(lines[2].rstrip(), "second row")  # the screen was not cleared
        self.assertIn("F10/^S = save", lines[11])
        self.assertEqual(self.title(t), title)
        t.keys("Escape")
        t.wait_text("(Y/N)")
        t.keys("y")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(read_bytes(self.path("h.zip")), before)
        self.assert_only_own_sequences(t)

    def test_file_names_print_control_bytes_as_question_marks_on_a_terminal(self):
        # ESC, BEL, a line feed, the 8-bit CSI alone and as UTF-8 (U+009B).
        name = b"evil\x1b]0;owned\x07\n\x9b2J\xc2\x9b2J.zip"
        archive = os.fsdecode(os.path.join(self.dir.encode(), name))
        make_zip(archive)
        write(self.path("banner.txt"), b"Stamp\r\n")
        t, title = self.start("%s 'evil*' banner.txt" % RELEASE)
        self.assertEqual(t.exit_code(), 0)
        screen = "\n".join(t.screen())
        # Each control a "?", U+009B (two bytes in UTF-8) a single one.
        self.assertIn("evil?]0;owned???2J?2J.zip,  Updating", screen)
        self.assertEqual(self.title(t), title)
        self.assert_only_own_sequences(t)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"Stamp\r\n")


class CommentLengths(Terminal):
    """The comment-length field at 65535, with every byte there and with only some, and the
    longest comment the program writes (845 bytes), in both modes."""

    def banner(self, data):
        return write(self.path("banner.txt"), data)

    def edit(self, archive, keys=()):
        """Edit mode in a terminal; returns the exit code and the last screen."""
        t = Tmux("%s %s" % (RELEASE, archive), self.dir)
        self.sessions.append(t)
        if keys:
            t.wait_text("Ins Off")
            t.keys(*keys)
        return t.exit_code(), "\n".join(t.screen(joined=True))

    def test_a_length_of_65535_with_every_byte_there(self):
        archive = make_zip(self.path("a.zip"), comment=b"\xfe" * 65535)
        before = read_bytes(archive)
        accepted = readers_accepting(archive)
        self.assertGreaterEqual(accepted, {"unzip", "zipfile"})
        # The editor cannot show it: refused, untouched, and the terminal told how many rows it
        # takes (read in full for that: the editor keeps only its first bytes).
        code, screen = self.edit("a.zip")
        self.assertEqual(code, 2)
        self.assertIn("Too many lines to edit.", screen)
        self.assertIn("quorvane: a.zip: the comment has 820 lines; the editor holds 10 (quorvane -p prints it)",
                      screen)
        self.assertEqual(read_bytes(archive), before)
        # Banner mode does not need it: replaced, and the file ends behind the new comment.
        code, out = quorvane("a.zip", self.banner(b"New\r\n"), cwd=self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"New\r\n")
        self.assertEqual(os.path.getsize(archive), len(before) - 65535 + len(SIGNATURE) + 5)
        self.assertEqual(readers_accepting(archive), accepted)

    def test_a_length_of_65535_with_only_some_bytes_there(self):
        data = bytearray(read_bytes(make_zip(self.path("a.zip"), comment=b"x" * 1000)))
        field = len(data) - 1000 - 2
        data[field:field + 2] = (65535).to_bytes(2, "little")
        write(self.path("a.zip"), data)
        code, out = quorvane("a.zip", self.banner(b"New\r\n"), cwd=self.dir)
        self.assertEqual(code, 3, out)  # cut short: a skip
        self.assertTrue(out.decode().endswith(",  Error reading file...\n"), out)
        code, screen = self.edit("a.zip")
        self.assertEqual(code, 3)  # edit mode skips it too
        self.assertIn(",  Error reading file...", screen)
        self.assertEqual(read_bytes(self.path("a.zip")), bytes(data))

    def test_the_longest_comment(self):
        rows = b"".join((b"Row %d " % i).ljust(79, b"-") + b"\r\n" for i in range(1, 11))
        archive = make_zip(self.path("a.zip"), comment=b"old")
        accepted = readers_accepting(archive)
        code, out = quorvane("a.zip", self.banner(rows), cwd=self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(zip_comment(archive), SIGNATURE + rows)
        self.assertEqual(len(zip_comment(archive)), 845)
        self.assertEqual(readers_accepting(archive), accepted)
        self.assertEqual(run(["unzip", "-z", archive])[1].split(b"\n", 1)[1].replace(b"\r", b""),
                         (SIGNATURE + rows).replace(b"\r", b""))
        # The editor shows all ten rows, and saving them unchanged writes nothing, and says so.
        stamped = read_bytes(archive)
        t = Tmux("%s a.zip" % RELEASE, self.dir)
        self.sessions.append(t)
        self.assertIn("Row 10 ----", "\n".join(t.wait_text("Ins Off")))
        t.keys("F10")
        self.assertEqual(t.exit_code(), 0)
        self.assertIn("The comment of a.zip is unchanged.", t.screen())
        self.assertEqual(read_bytes(archive), stamped)


if __name__ == "__main__":
    unittest.main()
