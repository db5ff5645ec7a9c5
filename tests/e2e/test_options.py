"""The command line as a Linux user meets it: options in front of the parameters, "-" as the banner
file, and the hint on a terminal. A run without options is byte for byte what it always was."""
import os
import signal
import subprocess
import time
import unittest

from harness import (QUORVANE, RELEASE, SIGNATURE, TempDirTest, Tmux, make_zip, quorvane, read_bytes,
                     write, zip_comment)

CREDIT = ["", "Quorvane 1.0, the ZIP archive comment editor, by Varo Quillby",
          "   Free to use, copy and share; it comes with no warranty of any kind.", ""]
DISCLAIMER = ["", "Quorvane rewrites the comment of a ZIP archive in place and keeps no",
              "backup copy. Keep a copy of any archive you cannot afford to lose.",
              "Archives it cannot walk safely are reported and left untouched.", "",
              "This program is provided as is, without warranty of any kind. The",
              "author accepts no liability for any damage or loss of data that may",
              "come from its use. By using it you accept these terms.", ""]
SYNTAX = ["ERROR:  Syntax for Quorvane is:", "          QUORVANE <zip> [<banner>]",
          "where <zip> is the name of the PkZip file you wish to modify",
          "If no extension is supplied, then .ZIP is assumed.", "",
          "If <banner> is supplied then no editing is allowed.  Quorvane simply",
          "replaces the current header with the text found in <banner>."]
USAGE = "Usage: quorvane [OPTION]... ARCHIVE"
BANNER = b"Option test\r\n"
HINT = "Hint: --from-end"


def streamed_zip(path):
    """sizes behind the data: the walk cannot follow it, the search from the end finds it."""
    subprocess.run("printf 'streamed data\\n' | zip -q - - | cat > '%s'" % path, shell=True, check=True)
    return path


class CommandLine(TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = make_zip(self.path("a.zip"), comment=b"old")
        write(self.path("banner.txt"), BANNER)

    def lines(self, *args, code):
        got, out = quorvane(*args, cwd=self.dir)
        self.assertEqual(got, code, (args, out))
        self.assertNotIn(b"\x1b", out)
        return out.decode().split("\n")

    def test_each_command_line_gives_its_exit_code_and_first_lines(self):
        a = self.archive
        dash = make_zip(self.path("-x.zip"))
        scanning = "Scanning %s,  Updating  " % a
        cases = [
            # the words, the exit code, and the lines the output begins with
            (["-h"], 0, [USAGE]),
            (["--help", "a.zip", "banner.txt"], 0, [USAGE]),
            (["-qh"], 0, [USAGE]),
            (["-V"], 0, ["quorvane 1.0", ""]),
            (["--version", "--bogus"], 0, ["quorvane 1.0", ""]),
            (["-x"], 1, CREDIT + ["Unknown option: -x"] + SYNTAX),
            (["--frob", "a.zip"], 1, CREDIT + ["Unknown option: --frob"] + SYNTAX),
            (["--from-end=yes", "a.zip", "banner.txt"], 1, CREDIT + ["Unknown option: --from-end=yes"]),
            (["-qx", "a.zip"], 1, ["Unknown option: -x"] + SYNTAX),
            (["--from-end"], 1, CREDIT + SYNTAX),
            (["-q"], 1, SYNTAX),
            (["-q", "a.zip", "banner.txt", "c"], 1, SYNTAX),
            (["-q", "a.zip", "banner.txt"], 0, [scanning, ""]),
            (["--quiet", "--from-end", "a.zip", "banner.txt"], 0, [scanning, ""]),
            (["--", "a.zip", "banner.txt"], 0, CREDIT + DISCLAIMER + ["Reading Banner file " + self.path("banner.txt")]),
            (["-q", "--", "-x.zip", "banner.txt"], 0, ["Scanning %s,  Updating  " % dash, ""]),
            (["-q", "./-x.zip", "banner.txt"], 0, ["Scanning %s,  Updating  " % dash, ""]),
            # Options end at the first parameter: here "-q" is the banner file's name.
            (["a.zip", "-q"], 2, CREDIT + DISCLAIMER + ["Reading Banner file " + self.path("-q"), "",
                                                         "ERROR (#2) Opening file."]),
            (["-q", "missing.zip", "banner.txt"], 2, ["Scanning %s,  " % self.path("missing.zip"),
                                                      "ERROR (#2) Opening file."]),
        ]
        for args, code, begins in cases:
            with self.subTest(args=args):
                lines = self.lines(*args, code=code)
                self.assertEqual(lines[:len(begins)], begins)

    def test_help_names_every_option_and_nothing_else(self):
        text = "\n".join(self.lines("--help", code=0))
        for part in ("--from-end", "-q, --quiet", "-h, --help", "-V, --version", "--", "Exit status", "0", "1", "2",
                     "See quorvane(1)."):
            self.assertIn(part, text)
        self.assertNotIn("Varo Quillby", text)
        self.assertNotIn("ERROR", text)
        self.assertTrue(all(len(line) < 80 for line in text.split("\n")))
        self.assertEqual(read_bytes(self.archive)[-3:], b"old")

    def test_a_run_without_options_is_as_it_always_was(self):
        """The whole output of a banner run over a pattern, byte for byte, and the same run quiet."""
        write(self.path("b.zip"), b"not an archive")
        expected = CREDIT + DISCLAIMER + [
            "Reading Banner file %s" % self.path("banner.txt"),
            "Scanning %s,  Updating  " % self.archive,
            "Scanning %s,  Unable to find comment." % self.path("b.zip"), ""]
        self.assertEqual(self.lines("?.zip", "banner.txt", code=0), expected)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + BANNER)
        self.assertEqual(self.lines("-q", "?.zip", "banner.txt", code=0), expected[-3:])


class BannerFromStandardInput(TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = make_zip(self.path("a.zip"), comment=b"old")

    def test_a_pipe(self):
        proc = subprocess.run([QUORVANE, "a.zip", "-"], cwd=self.dir, input=b"Piped in\r\nSecond\r\n",
                              stdout=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertIn(b"\nReading Banner file (standard input)\nScanning ", proc.stdout)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Piped in\r\nSecond\r\n")

    def test_a_file_read_from_where_it_stands(self):
        # The shell reads the first line, then the program the rest of the same open file.
        write(self.path("banner.txt"), b"first\nSecond\r\nThird\r\n")
        proc = subprocess.run(['{ read -r skipped; exec "$0" -q a.zip -; } < banner.txt', QUORVANE], shell=True,
                              cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Second\r\nThird\r\n")

    def test_a_file_named_dash(self):
        write(self.path("-"), b"From the file\r\n")
        code, out = quorvane("a.zip", "./-", cwd=self.dir)
        self.assertEqual(code, 0, out)
        self.assertIn(("Reading Banner file %s\n" % self.path("-")).encode(), out)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"From the file\r\n")

    def test_closed_standard_input_fails_at_its_open(self):
        before = read_bytes(self.archive)
        proc = subprocess.run(['exec "$0" a.zip - <&-', QUORVANE], shell=True, cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual(proc.returncode, 2, proc.stdout)
        self.assertTrue(proc.stdout.endswith(b"Reading Banner file (standard input)\n\nERROR (#6) Opening file.\n"),
                        proc.stdout)
        self.assertEqual(read_bytes(self.archive), before)
        # Closed output streams: nothing printed, and nothing lands anywhere else either.
        proc = subprocess.run(['printf "Closed\\r\\n" | "$0" a.zip - >&- 2>&-', QUORVANE], shell=True, cwd=self.dir)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Closed\r\n")
        self.assertEqual(read_bytes(self.archive)[:-len(SIGNATURE + b"Closed\r\n") - 2], before[:-5])

    def test_ctrl_c_ends_a_read_that_never_ends(self):
        before = read_bytes(self.archive)
        proc = subprocess.Popen([QUORVANE, "--from-end", "a.zip", "-"], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 255, out)
        self.assertEqual(read_bytes(self.archive), before)


class HintOnATerminal(TempDirTest):
    """On a terminal, a run without --from-end that met an archive the walk cannot follow ends with
    a hint; not with --from-end, -q, or when every archive was found."""

    def screen_after(self, params):
        session = Tmux("%s %s" % (RELEASE, params), self.dir)
        try:
            self.assertEqual(session.exit_code(), 0)
            return [line for line in session.screen() if line.strip()]
        finally:
            session.close()

    def test_the_hint(self):
        make_zip(self.path("a.zip"))
        streamed_zip(self.path("b.zip"))
        write(self.path("banner.txt"), BANNER)
        lines = self.screen_after("'?.zip' banner.txt")
        self.assertTrue(lines[-2].endswith("Unable to find comment."), lines)
        self.assertTrue(lines[-1].startswith(HINT), lines)
        self.assertLessEqual(len(lines[-1]), 80)
        cases = {
            "--from-end '?.zip' banner.txt": "Updating",
            "-q '?.zip' banner.txt": "Unable to find comment.",
            "a.zip banner.txt": "Updating",
        }
        for params, last in cases.items():
            with self.subTest(params=params):
                lines = self.screen_after(params)
                self.assertFalse(any(HINT in line for line in lines), lines)
                self.assertIn(last, lines[-1])

if __name__ == "__main__":
    unittest.main()
