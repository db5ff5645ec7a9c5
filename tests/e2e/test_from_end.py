"""Archives of real producers that the forward walk cannot follow: written to a pipe, zip64, more
than 65,535 entries, a stub in front, an end record beyond 4 GiB. The default finds their end
record by the search from the end, as --from-end does: with and without the option each is
stamped alike and still accepted by every reader that accepted it before, showing the new
comment."""
import os
import shutil
import struct
import subprocess
import unittest
import zipfile
import zlib

from harness import SIGNATURE, TempDirTest, have, need, quorvane, read_bytes, readers_accepting, run, write

BANNER = b"Stamped from the end\r\n"
COMMENT = SIGNATURE + BANNER
GiB = 1 << 30


def readers(path):
    """The readers of the harness, and bsdtar reading every entry's data."""
    accepted = readers_accepting(path)
    if have("bsdtar") and run(["bsdtar", "-xOf", path])[0] == 0:
        accepted.add("bsdtar")
    return accepted


class Unseekable:
    """A stream that cannot seek: zipfile then puts the sizes behind the data."""

    def __init__(self, raw):
        self.raw = raw

    def write(self, data):
        return self.raw.write(data)

    def flush(self):
        self.raw.flush()


class Producers(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = self.path("in.txt")
        write(self.input, b"made by a real producer\n" * 200)
        write(self.path("big.bin"), os.urandom(100000))
        write(self.path("banner.txt"), BANNER)

    def sh(self, command):
        subprocess.run(command, shell=True, cwd=self.dir, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def zipfile_unseekable(self, path):
        with open(path, "wb") as raw, zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.write(self.input, "in.txt")
            archive.write(self.path("big.bin"), "big.bin")

    def zipfile_force_zip64(self, path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            with archive.open("in.txt", "w", force_zip64=True) as entry:
                entry.write(read_bytes(self.input))

    def zipfile_many(self, path):
        with zipfile.ZipFile(path, "w") as archive:
            for i in range(70000):
                archive.writestr("f%05d" % i, b"")

    def producers(self):
        """name -> (the tool it needs or None, a function making the archive at the path it is given)."""
        shell = {  # name -> (the tool, the command)
            "zip to a pipe": ("zip", "zip -q - in.txt big.bin | cat > {out}"),
            "zip -fz": ("zip", "zip -q -fz {out} in.txt"),
            "bsdtar's default": ("bsdtar", "bsdtar --format zip -cf {out} in.txt big.bin"),
            "a stub in front, adjusted by zip -A":
                ("zip", "zip -q -X plain.zip in.txt && (printf '#!/bin/sh\\nexit 0\\n'; cat plain.zip) > {out}"
                        " && zip -q -A {out}"),
            "jar": ("jar", "jar cf {out} in.txt big.bin"),
        }
        made = {name: (tool, lambda path, command=command: self.sh(command.format(out=path)))
                for name, (tool, command) in shell.items()}
        made["zipfile to an unseekable stream"] = (None, self.zipfile_unseekable)
        made["zipfile with force_zip64"] = (None, self.zipfile_force_zip64)
        made["zipfile, 70,000 entries (zip64 end records)"] = (None, self.zipfile_many)
        return made

    def test_stamped_with_and_without_the_option(self):
        for name, (tool, make) in self.producers().items():
            with self.subTest(producer=name):
                if tool:
                    need(tool)
                archive = self.path("made.zip")
                make(archive)
                before = read_bytes(archive)
                accepted = readers(archive)
                self.assertIn("unzip", accepted)
                stamped = {}
                for options in ((), ("--from-end",)):
                    write(archive, before)
                    code, out = quorvane(*options, archive, self.path("banner.txt"))
                    self.assertEqual(code, 0, out)
                    self.assertIn(b",  Updating  \n", out)
                    self.assertLessEqual(accepted, readers(archive))
                    with zipfile.ZipFile(archive) as done:
                        self.assertEqual(done.comment, COMMENT)
                    after = read_bytes(archive)
                    # Only the comment changed: every byte in front of it is as it was.
                    self.assertEqual(after[:len(after) - len(COMMENT) - 2], before[:len(after) - len(COMMENT) - 2])
                    stamped[options] = after
                self.assertEqual(stamped[()], stamped[("--from-end",)])
                os.remove(archive)

    def test_an_end_record_beyond_4_gib(self):
        """A sparse archive: one entry, a hole, then the directory and the zip64 and end records
        beyond 5 GiB."""
        archive = self.path("large.zip")
        data = b"hello"
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, zlib.crc32(data), 5, 5, 5, 0) + b"a.txt" + data
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, zlib.crc32(data), 5, 5, 5,
                              0, 0, 0, 0, 0, 0) + b"a.txt"
        at = 5 * GiB
        record = at + len(central)
        zip64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central), at)
        locator = struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 3) + b"old"
        with open(archive, "wb") as f:
            f.write(local)
            f.seek(at)
            f.write(central + zip64 + locator + end)
        if os.stat(archive).st_blocks * 512 > 64 << 20:
            self.skipTest("this file system writes holes out: no sparse 5 GiB test file here")
        size = os.path.getsize(archive)
        accepted = readers(archive)
        self.assertGreaterEqual(accepted, {"unzip", "zipfile"})

        for options in ((), ("--from-end",)):
            code, out = quorvane(*options, archive, self.path("banner.txt"))
            self.assertEqual(code, 0, out)
            # The second run finds the banner there already, and writes nothing.
            self.assertIn(b",  Unchanged\n" if options else b",  Updating  \n", out)
            self.assertEqual(os.path.getsize(archive), size - 3 + len(COMMENT))
            self.assertLessEqual(accepted, readers(archive))
            with zipfile.ZipFile(archive) as stamped:
                self.assertEqual(stamped.comment, COMMENT)


class ForgedRecord(TempDirTest):
    """A first entry written to a stream (its local header says size 0, a data descriptor follows)
    whose stored data begins with a central header and an end record consistent at its own
    offset: the walk steps into the data and finds that record, the search from the end finds the
    archive's own. Without the option the two disagree and the archive is left alone; with it the
    archive's own record is stamped. Real readers accept the archive before and after."""

    def test_the_walk_and_the_search_disagree(self):
        name = b"forged.bin"
        at = 30 + len(name)  # the entry's data: the forged central header
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0) + b"x"
        record = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), at, 0)
        archive = self.path("forged.zip")
        with open(archive, "wb") as raw, zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_STORED) as made:
            with made.open(name.decode(), "w") as entry:
                entry.write(central + record + b"the rest of the data")
            made.writestr("b.txt", b"b")
        before = read_bytes(archive)
        self.assertEqual(before[at:at + 4], b"PK\x01\x02", "the entry's data is where the walk lands")
        accepted = readers(archive)
        self.assertIn("unzip", accepted)

        code, out = quorvane(archive, self.path("banner.txt"))
        self.assertEqual(code, 3, out)  # skipped
        self.assertIn(b",  End records disagree.\n", out)
        self.assertEqual(read_bytes(archive), before)

        write(self.path("banner.txt"), BANNER)
        code, out = quorvane("--from-end", archive, self.path("banner.txt"))
        self.assertEqual(code, 0, out)
        self.assertIn(b",  Updating  \n", out)
        self.assertLessEqual(accepted, readers(archive))
        with zipfile.ZipFile(archive) as stamped:
            self.assertEqual(stamped.comment, COMMENT)
            self.assertEqual(stamped.read(name.decode()), central + record + b"the rest of the data")

    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), BANNER)


if __name__ == "__main__":
    unittest.main()
