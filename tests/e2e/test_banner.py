"""Banner mode as a script meets it: messages, exit codes and the archives afterwards."""
import os
import signal
import stat
import subprocess
import time
import unittest
import zipfile

from harness import QUORVANE, read_bytes, SIGNATURE, TempDirTest, have, make_infozip, make_zip, quorvane, readers_accepting, run, write, zip_comment

BANNER = b"First line\r\nSecond line\r\n"
COMMENT = SIGNATURE + BANNER


class Messages(TempDirTest):
    def banner(self, data=BANNER, name="banner.txt"):
        return write(self.path(name), data)

    def test_wrong_parameter_count_prints_the_syntax(self):
        for params in ([], ["a", "b", "c"]):
            code, out = quorvane(*params, cwd=self.dir)
            self.assertEqual(code, 1)
            lines = out.decode().split("\n")
            self.assertEqual(lines[0], "")
            self.assertTrue(lines[1].startswith("Quorvane") and "Varo Quillby" in lines[1])
            self.assertTrue(lines[2].startswith("   "))
            self.assertEqual(lines[3:11], [
                "",
                "ERROR:  Syntax for Quorvane is:",
                "          QUORVANE <zip> [<banner>]",
                "where <zip> is the name of the PkZip file you wish to modify",
                "If no extension is supplied, then .ZIP is assumed.",
                "",
                "If <banner> is supplied then no editing is allowed.  Quorvane simply",
                "replaces the current header with the text found in <banner>.",
            ])

    def test_one_archive_is_stamped(self):
        archive = make_zip(self.path("a.zip"), comment=b"old")
        code, out = quorvane("a.zip", self.banner(), cwd=self.dir)
        self.assertEqual(code, 0, out)
        text = out.decode()
        self.assertIn("Reading Banner file %s\n" % self.path("banner.txt"), text)
        self.assertTrue(text.endswith("Scanning %s,  Updating  \n" % archive), text)
        self.assertNotIn("\x1b", text)  # plain text when standard output is no terminal
        self.assertEqual(zip_comment(archive), COMMENT)

    def test_zip_default_picks_the_spelling_that_exists(self):
        lower = make_zip(self.path("lower.zip"))
        upper = make_zip(self.path("UPPER.ZIP"))
        for param, archive in (("lower", lower), ("UPPER", upper)):
            code, out = quorvane(param, self.banner(), cwd=self.dir)
            self.assertEqual(code, 0, out)
            self.assertEqual(zip_comment(archive), COMMENT)
        # A dot in a directory name suppresses the default; ".." is resolved before the test.
        os.mkdir(self.path("v1.0"))
        code, out = quorvane("v1.0/ARCHIVE", self.banner(), cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("Scanning %s,  \nERROR (#2) Opening file.\n" % self.path("v1.0/ARCHIVE"), out.decode())
        os.mkdir(self.path("sub"))
        code, out = quorvane("../lower", self.banner(), cwd=self.path("sub"))
        self.assertEqual(code, 0, out)
        self.assertIn("Scanning %s," % lower, out.decode())

    def test_fatal_messages_and_exit_codes(self):
        make_zip(self.path("ro.zip"))
        os.chmod(self.path("ro.zip"), 0o444)
        make_zip(self.path("long.zip"), comment=b"row\r\n" * 11)
        os.mkdir(self.path("dir.zip"))
        banner = self.banner()
        eleven = self.banner(b"x\r\n" * 11, "eleven.txt")
        cases = [
            (["missing.zip", banner], 2, "Scanning %s,  \nERROR (#2) Opening file.\n" % self.path("missing.zip")),
            (["ro.zip", banner], 2, "ERROR (#5) Opening file.\n"),
            (["dir.zip", banner], 2, "ERROR (#5) Opening file.\n"),
            (["*.none", banner], 1, "No match found to %s\n" % self.path("*.none")),
            (["ro.zip", self.path("nobanner.txt")], 2,
             "Reading Banner file %s\n\nERROR (#2) Opening file.\n" % self.path("nobanner.txt")),
            (["ro.zip", self.path("dir.zip")], 2, "\nERROR (#5) Opening file.\n"),
            (["ro.zip", eleven], 2, "Reading Banner file %s\nToo many lines...\n" % eleven),
            (["long.zip"], 2, "Scanning %s,  Too many lines to edit.\n" % self.path("long.zip")),
        ]
        for params, expected_code, expected_tail in cases:
            code, out = quorvane(*params, cwd=self.dir)
            self.assertEqual(code, expected_code, (params, out))
            self.assertTrue(out.decode().endswith(expected_tail), (params, out.decode()[-300:]))

    def test_pattern_over_several_archives(self):
        first = make_zip(self.path("a.zip"))
        write(self.path("b.zip"), b"not an archive at all")
        third = make_zip(self.path("C.ZIP"), method=zipfile.ZIP_DEFLATED)
        make_zip(self.path("d.txt"))
        code, out = quorvane("*.zip", self.banner(), cwd=self.dir)
        self.assertEqual(code, 0, out)
        scanning = [line for line in out.decode().split("\n") if line.startswith("Scanning")]
        self.assertEqual(scanning, [
            "Scanning %s,  Updating  " % third,   # byte order: "C" before "a"
            "Scanning %s,  Updating  " % first,
            "Scanning %s,  Unable to find comment." % self.path("b.zip"),
        ])
        with open(self.path("b.zip"), "rb") as f:
            self.assertEqual(f.read(), b"not an archive at all")
        self.assertEqual(zip_comment(first), COMMENT)
        self.assertEqual(zip_comment(third), COMMENT)

    def test_pattern_in_another_directory_and_a_matching_subdirectory(self):
        os.mkdir(self.path("zips"))
        first = make_zip(self.path("zips/a.zip"))
        os.mkdir(self.path("zips/b.zip"))
        last = make_zip(self.path("zips/c.zip"))
        code, out = quorvane(self.path("zips/*.zip"), self.banner())
        self.assertEqual(code, 2)
        self.assertTrue(out.decode().endswith("Scanning %s,  \nERROR (#5) Opening file.\n" % self.path("zips/b.zip")))
        self.assertEqual(zip_comment(first), COMMENT)
        self.assertEqual(zip_comment(last), b"")  # never reached

    def test_unreadable_comment_is_skipped_and_the_next_match_processed(self):
        data = bytearray(open(make_zip(self.path("a.zip"), comment=b"abc"), "rb").read())
        data[-5:-3] = (500).to_bytes(2, "little")  # the length claims more than the file holds
        write(self.path("a.zip"), data)
        good = make_zip(self.path("b.zip"))
        code, out = quorvane("?.zip", self.banner(), cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertIn("Scanning %s,  Error reading file...\n" % self.path("a.zip"), out.decode())
        self.assertEqual(read_bytes(self.path("a.zip")), bytes(data))
        self.assertEqual(zip_comment(good), COMMENT)

    def test_control_bytes_in_names_print_as_question_marks(self):
        name = "evil\x1b]0;owned\x07\n.zip"
        make_zip(self.path(name))
        code, out = quorvane("evil*", self.banner(), cwd=self.dir)
        self.assertEqual(code, 0, out)
        self.assertIn(b"Scanning " + self.path("evil?]0;owned??.zip").encode() + b",  Updating  \n", out)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\x07", out)

    def test_banner_from_a_pipe(self):
        archive = make_zip(self.path("a.zip"))
        proc = subprocess.run(["bash", "-c", 'exec "$0" a.zip <(printf "piped\\r\\n")', QUORVANE], cwd=self.dir, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"piped\r\n")

    def test_linux_text_banners(self):
        # LF line ends and UTF-8, as Linux tools write them; the comment is CR LF and code page 437.
        cases = [
            ("LF only", b"a\nb\nc\n", b"a\r\nb\r\nc\r\n"),
            ("long lines cut at 80", b"X" * 100 + b"\n" + b"Y" * 85, b"X" * 80 + b"Y" * 80),
            ("UTF-8 box", "┌──┐\n│é │\n╚══╝\n".encode(), b"\xda\xc4\xc4\xbf\r\n\xb3\x82 \xb3\r\n\xc8\xcd\xcd\xbc\r\n"),
            ("40 ─ are 40 characters", "─".encode() * 40, b"\xc4" * 40 + b"\r\n"),
            ("code page 437 from DOS", b"\xc9\xcd\xbb\r\n\xc8\xcd\xbc\r\n", b"\xc9\xcd\xbb\r\n\xc8\xcd\xbc\r\n"),
        ]
        for what, data, comment in cases:
            with self.subTest(what):
                archive = make_zip(self.path("a.zip"))
                code, out = quorvane("a.zip", self.banner(data), cwd=self.dir)
                self.assertEqual(code, 0, out)
                self.assertEqual(zip_comment(archive), SIGNATURE + comment)
        # From a pipe, as printf writes it.
        archive = make_zip(self.path("a.zip"))
        proc = subprocess.run(["bash", "-c", 'exec "$0" a.zip <(printf "one\\ntwo \\xe2\\x94\\x80\\n")', QUORVANE],
                              cwd=self.dir, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"one\r\ntwo \xc4\r\n")
        self.assertEqual(run(["unzip", "-tqq", archive])[0], 0)

    def test_ctrl_c_stops_a_banner_read_that_never_ends(self):
        archive = make_zip(self.path("a.zip"))
        before = read_bytes(archive)
        proc = subprocess.Popen(["bash", "-c", 'exec "$0" a.zip <(sleep 30)', QUORVANE], cwd=self.dir,
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 255, out)
        self.assertEqual(read_bytes(archive), before)

    def test_edit_mode_without_a_terminal_says_so(self):
        archive = make_zip(self.path("a.zip"), comment=b"keep")
        before = read_bytes(archive)
        code, out = quorvane("a.zip", cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("needs a terminal", out.decode())
        self.assertEqual(read_bytes(archive), before)


class InPlaceRewrite(TempDirTest):
    """What the rewrite changes in the file, and that real readers agree afterwards."""

    def stamp(self, archive, banner=BANNER):
        write(self.path("banner.txt"), banner)
        return quorvane(archive, self.path("banner.txt"), cwd=self.dir)

    def test_archives_from_real_tools(self):
        makers = {
            "zipfile-stored": lambda p: make_zip(p, {"a.txt": b"A" * 100, "b/c.txt": b"C"}, b"old comment"),
            "zipfile-deflated": lambda p: make_zip(p, {"a.txt": b"A" * 10000}, method=zipfile.ZIP_DEFLATED),
            "infozip": lambda p: make_infozip(p, {"x.txt": b"x" * 5000, "y.txt": b"y"}, comment=b"zip -z comment\n"),
        }
        # Archives of one file made by the other installed tools: {src} is the file, {dst} the archive.
        tools = {
            "7zz": ["7zz", "a", "-tzip", "-bso0", "{dst}", "{src}"],
            "bsdtar": ["bsdtar", "--format", "zip", "-cf", "{dst}", "-C", self.dir, "in.txt"],
            "jar": ["jar", "cf", "{dst}", "-C", self.dir, "in.txt"],
        }
        write(self.path("in.txt"), b"made by another tool\n" * 50)

        def made_by(command):
            def make(p):
                subprocess.run([arg.format(src=self.path("in.txt"), dst=p) for arg in command], check=True)
                return p
            return make

        for tool, command in tools.items():
            if have(tool):
                makers[tool] = made_by(command)
        for maker, make in makers.items():
            with self.subTest(maker=maker):
                archive = make(self.path(maker + ".zip"))
                before = read_bytes(archive)
                accepted = readers_accepting(archive)
                self.assertIn("unzip", accepted)
                code, out = self.stamp(archive)
                self.assertEqual(code, 0, out)
                if b"Unable to find comment." in out:
                    # Streamed archives (sizes behind the data) cannot be walked: left alone.
                    self.assertEqual(read_bytes(archive), before)
                    continue
                self.assertIn(b"Updating", out)
                self.assertEqual(readers_accepting(archive), accepted)
                self.assertEqual(zip_comment(archive), COMMENT)
                self.assertEqual(run(["unzip", "-z", archive])[1].split(b"\n", 1)[1].replace(b"\r", b""),
                                 COMMENT.replace(b"\r", b""))
                if have("ziptool"):
                    self.assertEqual(run(["ziptool", archive, "get_archive_comment"])[1].strip(),
                                     b"Archive comment: " + COMMENT.rstrip(b"\r\n"))

    def test_a_shorter_comment_leaves_no_stale_tail(self):
        archive = make_zip(self.path("a.zip"), comment=b"x" * 300)
        size = os.path.getsize(archive)
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size - 300 + len(COMMENT))
        self.assertIn("unzip", readers_accepting(archive))
        if have("7zz"):
            self.assertNotIn(b"There are data after the end of archive", run(["7zz", "t", archive])[1])
        # The empty comment: 00 00 and nothing after it.
        self.assertEqual(self.stamp(archive, b"")[0], 0)
        with open(archive, "rb") as f:
            data = f.read()
        self.assertEqual(data[-2:], b"\x00\x00")
        self.assertEqual(data[-22:-18], b"PK\x05\x06")

    def test_data_behind_the_comment_keeps_the_file_length(self):
        archive = make_zip(self.path("a.zip"), comment=b"x" * 300)
        with open(archive, "ab") as f:
            f.write(b"TRAILER")
        size = os.path.getsize(archive)
        # The length field now still says 300, and the file holds them; the trailer lies behind.
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size)
        with open(archive, "rb") as f:
            self.assertTrue(f.read().endswith(b"TRAILER"))

    def test_a_longer_comment_grows_the_file(self):
        archive = make_zip(self.path("a.zip"), comment=b"short")
        size = os.path.getsize(archive)
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size - 5 + len(COMMENT))

    def test_a_streamed_archive_holding_a_stored_zip_is_left_alone(self):
        inner = self.path("inner.zip")
        make_zip(inner, {"in.txt": b"inner data"}, b"inner comment")
        outer = self.path("outer.zip")
        # Written to a stream, so sizes go into data descriptors and the local header says 0.
        with open(outer, "wb") as raw:
            class Unseekable:
                def write(self, b):
                    return raw.write(b)
                def flush(self):
                    raw.flush()
            with zipfile.ZipFile(Unseekable(), "w") as archive:
                archive.write(inner, "inner.zip")
                archive.writestr("b.txt", b"b")
                archive.comment = b"outer comment"
        before = read_bytes(outer)
        self.assertIn("unzip", readers_accepting(outer))
        code, out = self.stamp(outer)
        self.assertEqual(code, 0)
        self.assertIn(b"Unable to find comment.", out)
        self.assertEqual(read_bytes(outer), before)

    def test_a_short_write_fails_and_leaves_a_readable_archive(self):
        archive = make_zip(self.path("a.zip"), {"a.txt": b"a" * 1000}, b"old")
        size = os.path.getsize(archive)
        before = read_bytes(archive)
        accepted = readers_accepting(archive)
        write(self.path("banner.txt"), BANNER * 3)
        # A file-size limit a few bytes beyond the archive: the comment cannot be written whole.
        code, out = run(["prlimit", "--fsize=%d" % (size + 10), QUORVANE,
                         "a.zip", "banner.txt"], cwd=self.dir)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.decode().endswith("Updating  \nUnable to write to file\n"), out)
        self.assertEqual(readers_accepting(archive), accepted)
        # The part that would grow the file goes first, so the archive is left as it was.
        self.assertEqual(read_bytes(archive), before)

    def test_a_comment_longer_than_the_buffer(self):
        archive = make_zip(self.path("a.zip"), comment=b"L" * 5000)
        before = read_bytes(archive)
        code, out = self.stamp(archive)
        self.assertEqual(code, 0, out)  # banner mode does not need the old comment
        self.assertEqual(zip_comment(archive), COMMENT)
        self.assertIn("unzip", readers_accepting(archive))
        self.assertEqual(os.path.getsize(archive), len(before) - 5000 + len(COMMENT))


if __name__ == "__main__":
    unittest.main()
