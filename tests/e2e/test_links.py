"""Symbolic links in the folder of a pattern, put there by another user who can write to it: a
match is opened through the folder and never through a link, so that an archive outside the
folder is never written, however the link and the match are swapped while a batch runs."""
import os
import re
import subprocess
import threading
import unittest

from harness import (QUORVANE, SIGNATURE, StoppedRun, TempDirTest, make_infozip, make_zip, need, quorvane, read_bytes,
                     readers_accepting, write)

BANNER = b"Stamped in the shared folder\r\n"
BATCHES = 60


class SwappedMatch(TempDirTest):
    def setUp(self):
        super().setUp()
        self.shared = self.path("shared")
        os.mkdir(self.shared)
        os.mkdir(self.path("private"))
        self.secret = make_zip(self.path("private/secret.zip"), {"secret.txt": b"private\n"}, b"private")
        self.before = read_bytes(self.secret)
        self.banner = write(self.path("banner.txt"), BANNER)

    def in_shared(self, name):
        return os.path.join(self.shared, name)

    def test_a_match_swapped_with_a_link_while_batches_run_never_writes_outside(self):
        make_zip(self.in_shared("a.zip"), comment=b"old")
        make_infozip(self.in_shared("c.zip"), {"c.txt": b"zip made me\n"}, cwd=self.dir)
        make_zip(self.in_shared("m.zip"), {"m.txt": b"the match\n"})
        accepted = {name: readers_accepting(self.in_shared(name)) for name in ("a.zip", "c.zip", "m.zip")}
        # A second name of the real m.zip, outside the pattern, to swap it back in from.
        os.link(self.in_shared("m.zip"), self.in_shared(".real"))
        stop = threading.Event()

        def swap():  # rename(2) each way, as the measured attack did
            while not stop.is_set():
                os.symlink(self.secret, self.in_shared(".link"))
                os.rename(self.in_shared(".link"), self.in_shared("m.zip"))
                os.link(self.in_shared(".real"), self.in_shared(".again"))
                os.rename(self.in_shared(".again"), self.in_shared("m.zip"))

        swapper = threading.Thread(target=swap)
        swapper.start()
        seen = {}
        try:
            for _ in range(BATCHES):
                code, out = quorvane("-q", self.in_shared("*.zip"), self.banner)
                skipped = b"Changed while being read." in out or b"Data behind the comment." in out
                self.assertEqual(code, 3 if skipped else 0, out)
                lines = out.decode().splitlines()
                prefix = "Scanning %s,  " % self.in_shared("m.zip")
                said = [line[len(prefix):] for line in lines if line.startswith(prefix)] or ["(not listed)"]
                # Renaming and linking the real m.zip moves its change time, which the second look
                # takes for another writer: a write stopped there leaves its grown bytes behind the
                # old comment, and later batches find data behind it.
                # A batch after one that stamped it finds the banner there already.
                self.assertIn(said[0], ("Updating  ", "Unchanged", "Changed while being read.",
                                        "Data behind the comment.", "(not listed)"), out)
                seen[said[0]] = seen.get(said[0], 0) + 1
                self.assertEqual(read_bytes(self.secret), self.before, "written through the link:\n%s" % out.decode())
        finally:
            stop.set()
            swapper.join()
        os.rename(self.in_shared(".real"), self.in_shared("m.zip"))
        # How often the swap landed between a batch's listing and its write is the machine's
        # timing; the test below puts it there every time.
        print("\nm.zip over %d batches: %s" % (BATCHES, seen))
        for name in ("a.zip", "c.zip"):
            self.assertEqual(readers_accepting(self.in_shared(name)), accepted[name], name)
        # m.zip may hold the grown bytes of a stopped write behind its comment, which 7-Zip and
        # libzip take for data after the archive.
        self.assertLessEqual({"unzip", "zipfile"}, readers_accepting(self.in_shared("m.zip")))
        for name in ("a.zip", "c.zip"):
            self.assertTrue(read_bytes(self.in_shared(name)).endswith(SIGNATURE + BANNER), name)
        self.assertEqual(read_bytes(self.secret), self.before)

    def test_a_match_swapped_for_a_link_after_the_listing_is_skipped(self):
        """The swap at a known point: the run is stopped (strace's signal injection) right at its
        open of c.zip, after the listing named m.zip; m.zip becomes a link to the private archive;
        the run goes on."""
        need("strace")
        for name in ("a.zip", "c.zip", "m.zip"):
            make_zip(self.in_shared(name), comment=b"old")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not work under strace
        # Which open is c.zip's, as strace's when= counts them: from a run on a copy of the folder.
        probe = self.path("probe")
        os.mkdir(probe)
        for name in ("a.zip", "c.zip", "m.zip"):
            make_zip(os.path.join(probe, name), comment=b"old")
        log = self.path("probe.calls")
        subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=openat", QUORVANE, "-q", os.path.join(probe, "*.zip"),
                        self.banner], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(log) as f:
            opens = [line for line in f if re.match(r"openat\(", line)]
        when = next(n for n, line in enumerate(opens, 1) if '"c.zip"' in line)

        with StoppedRun(["-q", self.in_shared("*.zip"), self.banner], ("openat", when), "the open of c.zip", self.path("stopped.calls")) as stopped:
            os.symlink(self.secret, self.in_shared(".link"))
            os.rename(self.in_shared(".link"), self.in_shared("m.zip"))
            code, out = stopped.go_on()
        self.assertEqual(code, 3, out)
        lines = out.decode().splitlines()
        self.assertIn("Scanning %s,  Changed while being read." % self.in_shared("m.zip"), lines)
        self.assertEqual(read_bytes(self.secret), self.before)
        self.assertTrue(os.path.islink(self.in_shared("m.zip")))
        for name in ("a.zip", "c.zip"):
            self.assertTrue(read_bytes(self.in_shared(name)).endswith(SIGNATURE + BANNER), name)


if __name__ == "__main__":
    unittest.main()
