"""Archives with bytes in front, made by the tools that make them: a jmod file (jmod), a shell stub
and an Info-ZIP self-extractor put in front of an archive of zip's without adjusting its offsets,
the same self-extractor adjusted by zip -A, zip64 records behind a stub. Each is stamped behind
the bytes in front, which stay byte for byte, every reader that read it before still reads it
with the new comment, and the tool it belongs to still works: jmod lists it, the stub extracts
it, the self-extractor tests itself and shows the banner when it runs. The refusals say on
standard output what the design says and on standard error why, and leave the file byte for byte
as it was."""
import os
import shutil
import subprocess
import unittest

from harness import (PATIENCE, QUORVANE, SIGNATURE, TempDirTest, make_infozip, need, needs, read_bytes,
                     readers_accepting, run, write, zip_comment)

BANNER = b"Stamped behind the bytes in front\r\n"
# unzip warns of the stub itself (status 1) and extracts all the same.
STUB = b"#!/bin/sh\nunzip -o -qq \"$0\" -d \"$1\" 2>/dev/null\n[ $? -le 1 ]\nexit\n"


def readers(path):
    """The readers that read the archive: those readers_accepting counts, and unzip with the
    warning it gives for bytes in front (status 1: "processing completed successfully anyway")."""
    accepted = readers_accepting(path)
    code, out = run(["unzip", "-t", path])
    if code in (0, 1) and b"No errors detected" in out:
        accepted.add("unzip")
    return accepted


def stamp(path, banner, *options):
    """(exit code, standard output, standard error) of a run of -q over the archive."""
    proc = subprocess.run([QUORVANE, "-q", *options, "--", path, banner], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=PATIENCE)
    return proc.returncode, proc.stdout, proc.stderr


@needs("zip", "unzip")
class BytesInFront(TempDirTest):
    def setUp(self):
        super().setUp()
        self.banner = write(self.path("banner.txt"), BANNER)

    def archive(self):
        """An archive of zip's with two entries."""
        return read_bytes(make_infozip(self.path("plain.zip"), {"a.txt": b"alpha\n" * 40, "b.txt": b"beta\n"},
                                       cwd=self.dir))

    def check_stamped(self, path, front, options=()):
        """Stamps the file; the bytes in front stay, readers keep reading it and see the banner, -p
        prints it."""
        before = read_bytes(path)
        accepted = readers(path)
        self.assertGreaterEqual(accepted, {"unzip", "zipfile"}, path)
        code, out, err = stamp(path, self.banner, *options)
        self.assertEqual((code, err), (0, b""), out)
        self.assertTrue(out.endswith(b",  Updating  \n"), out)
        after = read_bytes(path)
        self.assertEqual(after[:len(front)], front, "the bytes in front are untouched")
        self.assertNotEqual(after, before)
        self.assertEqual(zip_comment(path), SIGNATURE + BANNER)
        self.assertLessEqual(accepted, readers(path))
        code, printed = run([QUORVANE, "-p", path])
        self.assertEqual((code, printed), (0, BANNER.replace(b"\r\n", b"\n")))

    def test_a_jmod_file(self):
        need("javac", "jmod")
        os.makedirs(self.path("src/p"))
        write(self.path("src/module-info.java"), b"module m { exports p; }")
        write(self.path("src/p/A.java"), b"package p; public class A {}")
        subprocess.run(["javac", "-d", self.path("classes"), self.path("src/module-info.java"),
                        self.path("src/p/A.java")], check=True, timeout=PATIENCE)
        jmod = self.path("m.jmod")
        subprocess.run(["jmod", "create", "--class-path", self.path("classes"), jmod], check=True, timeout=PATIENCE)
        listed = run(["jmod", "list", jmod])[1]
        self.assertEqual(read_bytes(jmod)[:4], b"JM\x01\x00")
        self.check_stamped(jmod, b"JM\x01\x00")
        self.assertEqual(run(["jmod", "list", jmod]), (0, listed))

    def test_a_shell_stub_that_extracts_itself(self):
        app = write(self.path("app.sh"), STUB + self.archive())
        os.chmod(app, 0o755)
        self.check_stamped(app, STUB)
        code, out = run([app, self.path("out")])
        self.assertEqual(code, 0, out)
        self.assertEqual(read_bytes(self.path("out/b.txt")), b"beta\n")

    def test_a_self_extractor_made_with_and_without_zip_a(self):
        need("unzipsfx")
        sfx = read_bytes(shutil.which("unzipsfx"))
        for adjusted in (False, True):
            with self.subTest(adjusted=adjusted):
                app = write(self.path("app%d.exe" % adjusted), sfx + self.archive())
                os.chmod(app, 0o755)
                if adjusted:
                    subprocess.run(["zip", "-q", "-A", app], check=True, timeout=PATIENCE)
                front = read_bytes(app)[:len(sfx)]
                self.assertEqual(run([app, "-t"])[0], 0)
                self.check_stamped(app, front)
                # Its own test still passes, and it shows the banner when it starts.
                code, out = run([app, "-t"])
                self.assertEqual(code, 0, out)
                self.assertIn((SIGNATURE + BANNER).replace(b"\r\n", b"\n"), out.replace(b"\r\n", b"\n"))
                os.mkdir(self.path("out%d" % adjusted))
                code, out = run([app], cwd=self.path("out%d" % adjusted))
                self.assertEqual(code, 0, out)
                self.assertIn(b"Stamped behind the bytes in front", out)
                self.assertEqual(read_bytes(self.path("out%d/a.txt" % adjusted)), b"alpha\n" * 40)

    def test_zip64_records_behind_a_stub(self):
        write(self.path("d.txt"), b"data\n")
        subprocess.run(["zip", "-q", "-fz", self.path("z64.zip"), "d.txt"], cwd=self.dir, check=True, timeout=PATIENCE)
        data = read_bytes(self.path("z64.zip"))
        self.assertIn(b"PK\x06\x06", data)
        app = write(self.path("z64-stub.zip"), STUB + data)
        for options in ((), ("--from-end",)):
            with self.subTest(options=options):
                write(app, STUB + data)
                self.check_stamped(app, STUB, options)

    def test_refusals_say_why_and_touch_nothing(self):
        plain = self.archive()
        field = plain.rfind(b"PK\x05\x06") + 20
        first_name = plain.index(b"a.txt")  # in the first local header
        directory = int.from_bytes(plain[field - 4:field], "little")
        cases = [
            ("no archive at all", b"just text\n", "Unable to find comment.", "not a ZIP archive (no end record)"),
            ("bytes behind the end record, as in an OLE2 workbook", STUB + plain + b"\xd0\xcf\x11\xe0" * 64,
             "Unable to find comment.", "bytes behind the comment"),
            ("the directory lines up, the first local header does not",
             STUB + plain[:first_name] + b"x" + plain[first_name + 1:], "Unable to find comment.",
             "bytes in front that do not line up with the central directory"),
            ("a directory said to end behind its end record",
             plain[:field - 4] + (directory + 100).to_bytes(4, "little") + plain[field:], "Unable to find comment.",
             "the central directory does not add up"),
            ("longer comment over data behind the old one", plain + b"trailing data",
             "Data behind the comment.", "13 bytes behind the comment"),
        ]
        for what, data, says, why in cases:
            for options in ((), ("--from-end",)):
                with self.subTest(what, options=options):
                    path = write(self.path("refused.zip"), data)
                    code, out, err = stamp(path, self.banner, *options)
                    self.assertEqual(code, 3, out + err)
                    self.assertEqual(out, b"Scanning %s,  %s\n" % (os.fsencode(path), says.encode()))
                    self.assertEqual(err, b"quorvane: %s: %s\n" % (os.fsencode(path), why.encode()))
                    self.assertEqual(read_bytes(path), data, "byte for byte as it was")

    def test_the_last_part_of_a_split_archive(self):
        write(self.path("r.bin"), os.urandom(200000))
        subprocess.run(["zip", "-q", "-s", "64k", self.path("p.zip"), "r.bin"], cwd=self.dir, check=True,
                       timeout=PATIENCE)
        path = self.path("p.zip")
        before = read_bytes(path)
        code, out, err = stamp(path, self.banner)
        self.assertEqual(code, 3, out + err)
        self.assertEqual(err, b"quorvane: %s: part of a split archive\n" % os.fsencode(path))
        self.assertEqual(read_bytes(path), before)


if __name__ == "__main__":
    unittest.main()
