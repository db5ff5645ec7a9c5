"""Print mode as users and scripts meet it: the comments of archives from real producers printed
as text, several archives behind their headers, the archives only read, and the printed text
written back as a banner file giving the same comment. The runs that are only data are folders
under tests/cases (print-...)."""
import fcntl
import os
import shutil
import subprocess
import unittest
import zipfile

from harness import (CORPUS, QUORVANE, SIGNATURE, TempDirTest, make_infozip, make_zip, need, needs, quorvane,
                     read_bytes, readers_accepting, write, zip_comment)

BANNER = "┌─ Café ─┐\n│ naïve  │\n└────────┘\n"


def printed(*names, cwd=None):
    """(exit code, standard output, standard error) of a print run."""
    proc = subprocess.run([QUORVANE, "-p", "--", *names], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


class Producers(TempDirTest):
    """Every producer's archive prints nothing without a comment, and the stamped banner after."""

    def make(self, producer, path):
        work = self.path("work-" + producer)
        os.mkdir(work)
        write(os.path.join(work, "x.txt"), b"x" * 5000)
        if producer == "zip":
            subprocess.run(["zip", "-q", "-X", path, "x.txt"], cwd=work, check=True)
        elif producer == "zip to a pipe":
            with open(path, "wb") as out:
                subprocess.run(["zip", "-q", "-", "x.txt"], cwd=work, stdout=out, check=True)
        elif producer == "7zz":
            subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", path, "x.txt"], cwd=work, check=True)
        elif producer == "bsdtar":
            subprocess.run(["bsdtar", "--format", "zip", "-cf", path, "x.txt"], cwd=work, check=True)
        elif producer == "ziptool":
            subprocess.run(["ziptool", "-n", path, "add_file", "x.txt", os.path.join(work, "x.txt"), "0", "0"], check=True)
        elif producer == "jar":
            subprocess.run(["jar", "cf", path, "x.txt"], cwd=work, check=True)
        elif producer == "zipfile":
            make_zip(path, {"x.txt": b"x" * 5000}, method=zipfile.ZIP_DEFLATED)
        shutil.rmtree(work)

    def test_each_producer(self):
        banner = write(self.path("banner.txt"), BANNER.encode())
        tools = {"zip": "zip", "zip to a pipe": "zip", "7zz": "7zz", "bsdtar": "bsdtar", "ziptool": "ziptool",
                 "jar": "jar", "zipfile": "python3"}
        for producer, tool in tools.items():
            with self.subTest(producer=producer):
                need(tool, "unzip")
                archive = self.path(producer.replace(" ", "-") + ".zip")
                self.make(producer, archive)
                self.assertEqual(printed(archive), (0, b"", b""))
                code, out = quorvane("-q", archive, banner)
                self.assertEqual(code, 0, out)
                before = read_bytes(archive)
                self.assertEqual(printed(archive), (0, BANNER.encode(), b""))
                self.assertEqual(read_bytes(archive), before)  # only read
                self.assertIn("unzip", readers_accepting(archive))

    @needs("zip", "ziptool")
    def test_comments_the_producers_wrote(self):
        by_zip = make_infozip(self.path("z.zip"), {"a": b"a"}, comment=b"zip's own comment\n")
        by_ziptool = make_zip(self.path("t.zip"))
        subprocess.run(["ziptool", by_ziptool, "set_archive_comment", "ziptool's\r\ncomment"], check=True)
        by_zipfile = make_zip(self.path("p.zip"), comment="Python's Café\n".encode())
        self.assertEqual(printed("z.zip", "t.zip", "p.zip", cwd=self.dir), (
            0,
            "==> z.zip <==\nzip's own comment\n\n"
            "==> t.zip <==\nziptool's\ncomment\n\n"
            "==> p.zip <==\nPython's Café\n\n".encode(), b""))


class OnlyRead(TempDirTest):
    """Print mode opens the archive for reading and takes no lock: nothing can keep it from reading."""

    def test_read_only_and_locked_archives_print(self):
        archive = make_zip(self.path("a.zip"), comment=SIGNATURE + b"Hi\r\n")
        os.chmod(archive, 0o444)
        stamp = os.stat(archive)
        with open(archive, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # another run in the middle of a write
            self.assertEqual(printed(archive), (0, b"Hi\n", b""))
        after = os.stat(archive)
        self.assertEqual((after.st_mtime_ns, after.st_ctime_ns, after.st_size), (stamp.st_mtime_ns, stamp.st_ctime_ns, stamp.st_size))

    def test_a_reader_that_goes_away_ends_the_run_quietly(self):
        names = [make_zip(self.path("a%03d.zip" % i), comment=SIGNATURE + (b"line\r\n" * 10)) for i in range(300)]
        proc = subprocess.run(["bash", "-c", '"$0" -p -- "$@" | head -n 1; echo "${PIPESTATUS[0]}" >&2', QUORVANE, *names],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.stdout, ("==> %s <==\n" % names[0]).encode())
        self.assertEqual(proc.stderr, b"2\n")  # no line about the pipe


@unittest.skipUnless(os.path.isdir(CORPUS), "no corpus at %s (set CORPUS_DIR to a folder of ZIP files)" % CORPUS)
class RoundTripOverTheCorpus(TempDirTest):
    """Each corpus archive's comment printed and written back as a banner: what is stamped then
    prints the same, and written back once more stores the same bytes."""

    def test_printed_and_written_back(self):
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".zip"))
        compared = 0
        for name in names:
            copy = self.path("c.zip")
            shutil.copyfile(os.path.join(CORPUS, name), copy)
            code, first, _ = printed(copy)
            if code != 0 or not first:
                continue  # not read (its reason is another test's), or no comment to carry
            if "PK\u2663\u2660".encode() in first:
                continue  # an end record's signature in the text: readers would take it for the archive's
            with self.subTest(archive=name):
                banner = write(self.path("p.txt"), first)
                code, out = quorvane("-q", copy, banner)
                if code != 0:
                    continue  # more than ten lines, or data behind the comment: refused, as it says
                stored = zip_comment(copy)
                code, second, err = printed(copy)
                self.assertEqual((code, err), (0, b""))
                lines = first.decode("utf-8").split("\n")
                if all(len(line) <= 80 for line in lines):
                    self.assertEqual(second, first)
                write(banner, second)
                code, out = quorvane("-q", copy, banner)
                self.assertEqual(code, 0, out)
                self.assertEqual(zip_comment(copy), stored)
                compared += 1
        self.assertGreater(compared, 0, "no corpus archive carried a comment")


if __name__ == "__main__":
    unittest.main()
