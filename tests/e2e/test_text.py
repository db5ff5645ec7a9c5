"""Text for Linux readers: a UTF-8 comment printed as UTF-8, a banner stored as UTF-8 with --utf-8 and
read back by unzip, zipfile and -p, the editor saving UTF-8, and --check as a release gate uses it."""
import os
import subprocess
import unittest

from harness import QUORVANE, SIGNATURE, TempDirTest, make_zip, need, read_bytes, run, write, zip_comment

FULL_ROW = "é" * 80  # 80 characters of two bytes each: a full row, 160 bytes
BANNER = "Café 5 € ✓ 🎉\n╔══╗ ø\n" + FULL_ROW + "\nlast\n"


def program(*args, cwd, stdin=None):
    """(exit code, standard output, standard error) of a run."""
    proc = subprocess.run([QUORVANE, *args], cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, **({} if stdin is not None else
                                                                 {"stdin": subprocess.DEVNULL}))
    return proc.returncode, proc.stdout, proc.stderr


class Printing(TempDirTest):
    def test_a_utf8_comment_prints_as_it_is(self):
        # Python's zipfile stores the text as UTF-8; one character code page 437 lacks.
        comment = "Café 5 €\nnaïve ✓ 🎉".encode()
        make_zip(self.path("a.zip"), comment=comment)
        code, out, err = program("-p", "a.zip", cwd=self.dir)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, comment + b"\n")

    def test_controls_that_steer_a_terminal_print_as_question_marks(self):
        # U+009B is a C1 CSI, U+202E reverses what follows, U+2066 and U+2069 isolate.
        make_zip(self.path("a.zip"), comment="é\u009b2J \u202eevil\u202c \u2066x\u2069 \x1b[0m".encode())
        code, out, err = program("-p", "a.zip", cwd=self.dir)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, "é?2J ?evil? ?x? ←[0m\n".encode())

    def test_code_page_437_prints_as_before(self):
        make_zip(self.path("a.zip"), comment=SIGNATURE + b"Caf\x82 \xda\xc4\xbf\r\n")
        code, out, err = program("-p", "a.zip", cwd=self.dir)
        self.assertEqual((code, out, err), (0, "Café ┌─┐\n".encode(), b""))


class Utf8Stamp(TempDirTest):
    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), BANNER.encode())
        self.archive = make_zip(self.path("a.zip"), comment=b"old")

    def expected(self):
        rows = BANNER.rstrip("\n").split("\n")
        text = "".join(row if len(row) == 80 else row + "\r\n" for row in rows)
        return SIGNATURE + text.encode()

    def test_every_character_kept_and_read_back_by_every_reader(self):
        code, out, err = program("-q", "--utf-8", "a.zip", "banner.txt", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, b"", "no character is replaced, the full row is not cut")
        self.assertEqual(zip_comment(self.archive), self.expected())
        self.assertEqual(zip_comment(self.archive).decode("utf-8"), self.expected().decode("utf-8"))
        need("unzip")
        code, shown = run(["unzip", "-z", self.archive])
        self.assertEqual(code, 0)
        for row in BANNER.rstrip("\n").split("\n"):
            self.assertIn(row.encode(), shown)
        # -p gives the banner back, and stamping what it printed changes nothing.
        code, printed, err = program("-p", "a.zip", cwd=self.dir)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(printed, BANNER.encode())
        code, out, err = program("-q", "--utf-8", "a.zip", "-", cwd=self.dir, stdin=printed)
        self.assertEqual((code, out, err), (0, b"Scanning %s,  Unchanged\n" % self.archive.encode(), b""))
        # Without the option the same banner is code page 437: what the code page lacks becomes "?".
        code, out, err = program("-q", "a.zip", "banner.txt", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertIn(b"characters code page 437 lacks became '?'", err)
        self.assertTrue(zip_comment(self.archive).startswith(SIGNATURE + b"Caf\x82 5 ? ? ?\r\n"))

    def test_a_dos_banner_keeps_its_glyphs(self):
        # A DOS banner: code page 437 box drawing and the glyph bytes 1 and 3 (a smiley, a heart).
        write(self.path("dos.txt"), b"\xc9\xcd\xbb \x01\x03\r\n")
        code, out, err = program("-q", "--utf-8", "a.zip", "dos.txt", cwd=self.dir)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(zip_comment(self.archive), SIGNATURE + "╔═╗ ☺♥\r\n".encode())

    def test_an_81st_character_is_cut(self):
        write(self.path("long.txt"), ("é" * 81 + "\n").encode())
        code, out, err = program("-q", "--utf-8", "a.zip", "long.txt", cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertIn(b"long.txt:1: cut to 80 characters", err)
        self.assertEqual(zip_comment(self.archive), SIGNATURE + FULL_ROW.encode())

    def test_no_record_signature_in_utf8_either(self):
        # Codes 5 and 6 are stored as the glyphs they show as: the comment holds no ZIP record
        # signature for readers to take for the archive's own, as it would in code page 437.
        write(self.path("sig.txt"), "é\nPK\x05\x06 ✓\n".encode())
        code, out, err = program("-q", "--utf-8", "a.zip", "sig.txt", cwd=self.dir)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(zip_comment(self.archive), SIGNATURE + "é\r\nPK♣♠ ✓\r\n".encode())
        self.assertEqual(run(["unzip", "-tqq", self.archive])[0], 0)
        code, out, err = program("-q", "a.zip", "sig.txt", cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(err.endswith(b"quorvane: sig.txt:2: holds a ZIP record signature (PK 05 06)\n"), err)


class Check(TempDirTest):
    """--check as a release gate: the stamp's own test for "Unchanged", nothing written."""

    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), b"Release 1.0\n")
        self.stamped = [make_zip(self.path(name)) for name in ("a.zip", "b.zip")]
        code, out, err = program("-q", "*.zip", "banner.txt", cwd=self.dir)
        self.assertEqual(code, 0, err)

    def check(self, *args):
        before = {name: (read_bytes(self.path(name)), os.stat(self.path(name)).st_mtime_ns)
                  for name in os.listdir(self.dir)}
        code, out, err = program("-q", "--check", *args, cwd=self.dir)
        after = {name: (read_bytes(self.path(name)), os.stat(self.path(name)).st_mtime_ns)
                 for name in os.listdir(self.dir)}
        self.assertEqual(before, after, "nothing written")
        return code, out.decode(), err.decode()

    def line(self, name, ending):
        return "Scanning %s,  %s\n" % (self.path(name), ending)

    def test_all_carry_the_banner(self):
        code, out, err = self.check("*.zip", "banner.txt")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, self.line("a.zip", "Carries the banner") + self.line("b.zip", "Carries the banner"))

    def test_some_or_none_differ(self):
        make_zip(self.path("c.zip"), comment=SIGNATURE + b"Release 0.9\r\n")
        code, out, err = self.check("*.zip", "banner.txt")
        self.assertEqual((code, err), (4, ""))
        self.assertEqual(out, self.line("a.zip", "Carries the banner") + self.line("b.zip", "Carries the banner")
                         + self.line("c.zip", "Differs"))
        # The banner's bytes and nothing behind them: a tail behind the comment differs too.
        with open(self.path("b.zip"), "ab") as f:
            f.write(b"\0")
        write(self.path("other.txt"), b"Release 2.0\n")
        code, out, err = self.check("-b", "other.txt", "a.zip", "b.zip")
        self.assertEqual((code, err), (4, ""))
        self.assertEqual(out, self.line("a.zip", "Differs") + self.line("b.zip", "Differs"))

    def test_skips_and_errors(self):
        write(self.path("junk.zip"), b"no archive\n")
        code, out, err = self.check("*.zip", "banner.txt")
        self.assertEqual(code, 3, out)
        self.assertIn(self.line("junk.zip", "Unable to find comment."), out)
        self.assertEqual(err, "quorvane: junk.zip: not a ZIP archive (no end record)\n")
        # A difference counts before a skip; an error before both.
        make_zip(self.path("old.zip"), comment=b"old")
        self.assertEqual(self.check("*.zip", "banner.txt")[0], 4)
        code, out, err = self.check("-b", "banner.txt", "a.zip", "old.zip", "missing.zip")
        self.assertEqual(code, 2, out)
        self.assertIn("quorvane: missing.zip: No such file or directory\n", err)

    def test_a_signed_archive_is_compared_like_any_other(self):
        # A comment that ends in a whole-file signature footer: a stamp leaves it alone, a check reads it.
        signed = make_zip(self.path("signed.zip"), comment=b"sig" + bytes([9, 0, 0xFF, 0xFF, 9, 0]))
        code, out, err = self.check("-b", "banner.txt", "signed.zip")
        self.assertEqual((code, err), (4, ""))
        self.assertEqual(out, self.line("signed.zip", "Differs"))
        self.assertEqual(zip_comment(signed)[-2:], bytes([9, 0]))

    def test_utf8_compares_the_utf8_comment(self):
        write(self.path("utf8.txt"), "Café\n".encode())
        code, out, err = program("-q", "--utf-8", "a.zip", "utf8.txt", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.check("--utf-8", "a.zip", "utf8.txt")[0], 0)
        self.assertEqual(self.check("a.zip", "utf8.txt")[0], 4)


if __name__ == "__main__":
    unittest.main()
