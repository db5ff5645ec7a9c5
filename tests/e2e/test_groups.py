"""A batch is written in groups of archives that share their barriers: what a script sees stays
archive by archive, in order, over more archives than one group holds, and under a low limit of
open files (each archive of a group is held open, and locked, until the group is done)."""
import os
import subprocess
import unittest
import zipfile

from harness import QUORVANE, SIGNATURE, TempDirTest, have, make_zip, run, write

BANNER = b"Stamped in a group\r\n"


def batch(folder, count):
    """count archives a0000.zip ...: most with a comment that grows, every seventh one that shrinks,
    every eleventh no archive at all. Returns the lines standard output and standard error must
    show, in order."""
    out, err = [], []
    for i in range(count):
        name = "a%04d.zip" % i
        path = os.path.join(folder, name)
        if i % 11 == 5:
            write(path, b"no archive here " * 8)
            out.append("Scanning %s,  Unable to find comment." % path)
            err.append("quorvane: %s: not a ZIP archive (no end record)" % os.path.join(folder, name))
            continue
        make_zip(path, {"f.txt": b"%d\n" % i}, comment=b"o" * (300 if i % 7 == 3 else 2))
        out.append("Scanning %s,  Updating  " % path)
    return out, err


class Groups(TempDirTest):
    def check_batch(self, count, command, prefix=()):
        out, err = batch(self.dir, count)
        write(self.path("banner.txt"), BANNER)
        proc = subprocess.run(list(prefix) + [QUORVANE, "-q"] + command, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(proc.returncode, 3 if err else 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), out)
        self.assertEqual(proc.stderr.decode().splitlines(), err)
        for line in out:
            path = line.split(" ")[1].rstrip(",")
            if line.endswith("Updating  "):
                with zipfile.ZipFile(path) as archive:
                    self.assertEqual(archive.comment, SIGNATURE + BANNER, path)
                    self.assertIsNone(archive.testzip(), path)
        return out

    def test_a_batch_of_more_archives_than_a_group_holds(self):
        # 600 archives: two full groups and part of a third, every line in its place.
        out = self.check_batch(600, [self.path("a*.zip"), self.path("banner.txt")])
        if have("unzip"):
            for line in out[250:262]:  # across the end of the first group
                path = line.split(" ")[1].rstrip(",")
                self.assertEqual(run(["unzip", "-tqq", path])[0], 0 if line.endswith("Updating  ") else 9, path)

    @unittest.skipUnless(have("prlimit"), "prlimit is needed")
    def test_a_low_limit_of_open_files(self):
        # A soft limit that can be raised is raised; one that cannot makes the groups smaller, down
        # to one archive at a time.
        for soft, hard in ((12, 12), (40, 40), (20, 4096)):
            with self.subTest(soft=soft, hard=hard):
                for name in os.listdir(self.dir):
                    os.remove(self.path(name))
                names = [self.path("a%04d.zip" % i) for i in range(60)]
                self.check_batch(60, ["-b", self.path("banner.txt"), "--"] + names,
                                 prefix=["prlimit", "--nofile=%d:%d" % (soft, hard)])


if __name__ == "__main__":
    unittest.main()
