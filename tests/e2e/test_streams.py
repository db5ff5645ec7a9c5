"""Standard output and standard error as scripts meet them: output that cannot be written, a reader
that goes away, and one file for both streams. The runs that are only data (each error and skip on
standard error) are folders under tests/cases."""
import os
import pty
import subprocess
import unittest

from harness import QUORVANE, RELEASE, SIGNATURE, TempDirTest, Tmux, TmuxTest, needs, make_zip, read_bytes, write, \
    zip_comment


def on_a_terminal(argv, cwd):
    """Runs argv with standard output and standard error on one pseudo-terminal, as at a prompt: its
    exit status and every byte it wrote there, line ends as the program wrote them."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                                env=dict(os.environ, TERM="xterm"))
    finally:
        os.close(slave)
    data = b""
    while True:
        try:
            got = os.read(master, 65536)
        except OSError:  # EIO: the program and everything it started have closed the terminal
            break
        if not got:
            break
        data += got
    os.close(master)
    return proc.wait(timeout=60), data.replace(b"\r\n", b"\n")


class Streams(TempDirTest):
    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), b"Stamp\r\n")
        self.first = make_zip(self.path("a.zip"))
        write(self.path("b.zip"), b"no archive\n")
        self.last = make_zip(self.path("c.zip"))

    def shell(self, command):
        return subprocess.run(['exec "$0" ' + command, QUORVANE], shell=True, cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)

    def test_standard_output_that_cannot_be_written_exits_2(self):
        # The credit block already fails: nothing is stamped, and standard error says why.
        proc = self.shell("'*.zip' banner.txt >/dev/full")
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertEqual(proc.stderr, b"quorvane: standard output: No space left on device\n")
        self.assertEqual(zip_comment(self.first), b"")
        # Quiet, the first output is the group's lines, which go out before b.zip's report: a.zip
        # is stamped, and c.zip, behind the line that failed, is put back as if never reached.
        proc = self.shell("-q '*.zip' banner.txt >/dev/full")
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertEqual(proc.stderr, b"quorvane: b.zip: not a ZIP archive (no end record)\n"
                                      b"quorvane: standard output: No space left on device\n")
        self.assertEqual(zip_comment(self.first), SIGNATURE + b"Stamp\r\n")
        self.assertEqual(zip_comment(self.last), b"")

    def test_a_broken_pipe_ends_the_run_quietly(self):
        # A reader that went away before the first line, as "| head -c1" is after its byte: the
        # read end is closed before the run starts, so every write meets the broken pipe.
        for quiet in ([], ["-q"]):
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                proc = subprocess.run([QUORVANE, *quiet, "*.zip", "banner.txt"], cwd=self.dir,
                                      stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE,
                                      timeout=60)
            finally:
                os.close(write_end)
            self.assertEqual(proc.returncode, 2, quiet)
            # No word of the pipe, and the batch ends before b.zip (quiet: at b.zip's line, which
            # goes out with its report).
            self.assertEqual(proc.stderr, b"quorvane: b.zip: not a ZIP archive (no end record)\n" if quiet else b"",
                             quiet)
            self.assertEqual(zip_comment(self.last), b"", quiet)

    def test_one_file_for_both_streams_shows_each_line_once(self):
        proc = self.shell("-q '*.zip' banner.txt >log 2>&1")
        self.assertEqual(proc.returncode, 3, proc.stderr)
        log = read_bytes(self.path("log")).decode()
        self.assertEqual(log, "Scanning %s,  Updating  \nScanning %s,  Unable to find comment.\n"
                              "Scanning %s,  Updating  \n" % (self.first, self.path("b.zip"), self.last))
        # Two files: each stream has its own (the archives hold the banner now: nothing is written).
        proc = self.shell("-q '*.zip' banner.txt >out 2>err")
        self.assertEqual(proc.returncode, 3, proc.stderr)
        self.assertEqual(read_bytes(self.path("out")).decode(), log.replace("Updating  ", "Unchanged"))
        self.assertEqual(read_bytes(self.path("err")), b"quorvane: b.zip: not a ZIP archive (no end record)\n")

    def test_a_terminal_for_both_streams_gets_plain_lines_and_every_reason(self):
        # The person at the prompt reads the terse line and, right under it, the file and the reason;
        # no escape sequence colours the lines (they show in the terminal's own colours).
        code, out = on_a_terminal([QUORVANE, "*.zip", "banner.txt"], self.dir)
        self.assertEqual(code, 3, out)
        self.assertNotIn(b"\x1b", out)
        self.assertIn(b"Scanning %s,  Unable to find comment.\nquorvane: b.zip: not a ZIP archive (no end record)\n"
                      % self.path("b.zip").encode(), out)
        code, out = on_a_terminal([QUORVANE, "-q", "missing.zip", "banner.txt"], self.dir)
        self.assertEqual(code, 2, out)
        self.assertIn(b"ERROR (#2) Opening file.\nquorvane: missing.zip: No such file or directory\n", out)
        self.assertNotIn(b"\x1b", out)
        code, out = on_a_terminal([QUORVANE, "-p", "a.zip", "b.zip"], self.dir)
        self.assertEqual(code, 3, out)
        self.assertNotIn(b"\x1b", out)
        # A banner with too many lines names the banner and the limit.
        write(self.path("long.txt"), b"line\n" * 11)
        code, out = on_a_terminal([QUORVANE, "-q", "a.zip", "long.txt"], self.dir)
        self.assertEqual(code, 2, out)
        self.assertIn(b"Too many lines...\nquorvane: long.txt: more than 10 lines", out)


@needs("tmux")
class EditMode(TmuxTest):
    """Edit mode's skip and error on standard error, written once the terminal is restored, on the
    terminal too."""

    def edit(self, archive, redirect=""):
        t = Tmux("%s %s %s" % (RELEASE, archive, redirect), self.dir)
        self.sessions.append(t)
        return t.exit_code(), "\n".join(t.screen(joined=True))

    def test_a_skip_and_an_error(self):
        write(self.path("junk.zip"), b"no archive\n")
        make_zip(self.path("long.zip"), comment=b"x" * 2000)  # 25 full rows
        rows = b"quorvane: long.zip: the comment has 25 lines; the editor holds 10 (quorvane -p prints it)\n"
        cases = [("junk.zip", 3, b"quorvane: junk.zip: not a ZIP archive (no end record)\n", False),
                 ("long.zip", 2, rows, True)]
        for archive, code, line, on_terminal in cases:
            with self.subTest(archive=archive):
                got, screen = self.edit(archive, "2>err")
                self.assertEqual(got, code, screen)
                self.assertEqual(read_bytes(self.path("err")), line)
                got, screen = self.edit(archive)
                self.assertEqual(got, code, screen)
                self.assertIn(line.decode().strip(), screen)


if __name__ == "__main__":
    unittest.main()
