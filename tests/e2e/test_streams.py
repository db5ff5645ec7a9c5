"""Standard output and standard error as scripts meet them: output that cannot be written, a reader
that goes away, and one file for both streams. The runs that are only data (each error and skip on
standard error) are folders under tests/cases."""
import os
import subprocess
import unittest

from harness import QUORVANE, RELEASE, SIGNATURE, TempDirTest, Tmux, TmuxTest, needs, make_zip, read_bytes, write, \
    zip_comment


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
        # Quiet, the first archive's line is the first output: that archive is stamped, the rest not.
        proc = self.shell("-q '*.zip' banner.txt >/dev/full")
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertEqual(proc.stderr, b"quorvane: standard output: No space left on device\n")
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
            # No word of the pipe, and the batch ends before b.zip (quiet: after a.zip).
            self.assertEqual(proc.stderr, b"", quiet)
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


@needs("tmux")
class EditMode(TmuxTest):
    """Edit mode's skip and error on standard error, written once the terminal is restored, and left
    out when standard error is the terminal itself, unless it says what the console's line does
    not (how many rows a comment the editor cannot hold has)."""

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
                if on_terminal:
                    self.assertIn(line.decode().strip(), screen)
                else:
                    self.assertNotIn("quorvane: " + archive, screen)


if __name__ == "__main__":
    unittest.main()
