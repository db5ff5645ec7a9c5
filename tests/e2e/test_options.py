"""The command line as a Linux user meets it: options in front of the parameters, "-" as the
banner file, and -b over names that a shell or find hands over. The runs that are only data (each option's output and exit code, a
run without options byte for byte as it always was, the banner piped in or in a file named "-") are
folders under tests/cases."""
import os
import signal
import subprocess
import unittest

from harness import (PATIENCE, QUORVANE, SIGNATURE, TempDirTest, in_its_banner_read, make_zip, quorvane, read_bytes,
                     wait_until, write, zip_comment)

BANNER = b"Option test\r\n"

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

    def test_help_names_every_option_and_nothing_else(self):
        text = "\n".join(self.lines("--help", code=0))
        for part in ("-b, --banner=FILE", "-b banner.txt -- *.zip", "--from-end", "-q, --quiet", "-h, --help", "-V, --version", "--", "--check", "--utf-8", "--trim", "Exit status", "0", "1", "2", "4 when --check",
                     "See quorvane(1)."):
            self.assertIn(part, text)
        self.assertNotIn("Varo Quillby", text)
        self.assertNotIn("ERROR", text)
        self.assertTrue(all(len(line) < 80 for line in text.split("\n")))
        self.assertEqual(read_bytes(self.archive)[-3:], b"old")


class NamesFromTheShell(TempDirTest):
    """-b takes the names as a shell or find passes them, however many and whatever they hold."""

    NAMES = ["-bx.zip", "a.zip", "rel1.zip", "rel?.zip", "star*.zip", "two words.zip"]

    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), BANNER)

    def shell(self, script, cwd=None):
        proc = subprocess.run([script, QUORVANE], shell=True, cwd=cwd or self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        return proc.returncode, proc.stdout.decode().splitlines(), proc.stderr

    def test_names_the_shell_expanded(self):
        for name in self.NAMES:
            make_zip(self.path(name), comment=b"old")
        make_zip(self.path("other.ZIP"), comment=b"old")  # the shell's *.zip is case-sensitive
        code, lines, err = self.shell('"$0" -q -b banner.txt -- *.zip')
        self.assertEqual((code, err), (0, b""))
        # In the shell's order, which follows its locale.
        self.assertEqual(sorted(lines), ["Scanning %s,  Updating  " % self.path(name) for name in sorted(self.NAMES)])
        for name in self.NAMES:
            self.assertEqual(zip_comment(self.path(name)), SIGNATURE + BANNER, name)
        self.assertEqual(zip_comment(self.path("other.ZIP")), b"old")

    def test_a_tree_through_find_and_xargs(self):
        names = ["top.zip", "sub/-bx.zip", "sub/rel?.zip", "sub/deeper/two words.zip"]
        os.makedirs(self.path("sub/deeper"))
        for name in names:
            make_zip(self.path(name), comment=b"old")
        write(self.path("sub/notes.txt"), b"not an archive")
        os.mkdir(self.path("sub/folder.zip"))  # -type f leaves it out
        code, lines, err = self.shell('find . -type f -name "*.zip" -exec "$0" -q -b banner.txt -- {} +')
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(sorted(lines), sorted("Scanning %s,  Updating  " % self.path(name) for name in names))
        for name in names:
            self.assertEqual(zip_comment(self.path(name)), SIGNATURE + BANNER, name)
        self.assertEqual(read_bytes(self.path("sub/notes.txt")), b"not an archive")
        # xargs may split the names over several runs; each name is still stamped once.
        write(self.path("banner.txt"), b"Through xargs\r\n")
        code, lines, err = self.shell('find . -type f -name "*.zip" -print0 | xargs -0 -n 2 "$0" -q -b banner.txt --')
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(len(lines), len(names))
        for name in names:
            self.assertEqual(zip_comment(self.path(name)), SIGNATURE + b"Through xargs\r\n", name)


class BannerFromStandardInput(TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = make_zip(self.path("a.zip"), comment=b"old")

    def test_a_file_read_from_where_it_stands(self):
        # The shell reads the first line, then the program the rest of the same open file.
        write(self.path("banner.txt"), b"first\nSecond\r\nThird\r\n")
        proc = subprocess.run(['{ read -r skipped; exec "$0" -q a.zip -; } < banner.txt', QUORVANE], shell=True,
                              cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + b"Second\r\nThird\r\n")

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
        wait_until(lambda: in_its_banner_read(proc.pid), "the program reading its banner")
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=PATIENCE)
        self.assertEqual(proc.returncode, 255, out)
        self.assertEqual(read_bytes(self.archive), before)


if __name__ == "__main__":
    unittest.main()
