"""Hostile surroundings met as a real process: bytes behind the old comment, a banner file that never
ends, wildcards that make a backtracking matcher hang, thousands of matching archives, and a working
directory too deep to be named."""
import os
import shutil
import signal
import subprocess
import unittest

from harness import (PATIENCE, QUORVANE, SIGNATURE, TempDirTest, have, in_its_banner_read, need, make_zip, read_bytes,
                     readers_accepting, run, wait_until, write, zip_comment)

BANNER = b"A banner longer than the old comment\r\n"
STAMPED = SIGNATURE + BANNER


class BytesBehindTheComment(TempDirTest):
    """A longer comment never covers bytes that are not zero: the archive is skipped with "Data behind
    the comment.", byte for byte as it was, and the run goes on (tests/cases/data-behind-a-longer-comment).
    Zero padding may be covered."""

    def setUp(self):
        super().setUp()
        self.banner = write(self.path("banner.txt"), BANNER)

    def test_zero_padding_is_covered(self):
        # bsdtar pads what it writes to a pipe to whole blocks of zeros: the longer comment goes
        # over the padding, the file keeps its size, and the readers accept it as before.
        need("bsdtar")
        write(self.path("h.txt"), b"hello\n")
        padded = self.path("padded.zip")
        with open(padded, "wb") as out:
            producer = subprocess.Popen(["bsdtar", "--format", "zip", "-cf", "-", "h.txt"], cwd=self.dir,
                                        stdout=subprocess.PIPE)
            shutil.copyfileobj(producer.stdout, out)
            self.assertEqual(producer.wait(), 0)
        size = os.path.getsize(padded)
        self.assertTrue(read_bytes(padded).endswith(bytes(1000)), "bsdtar no longer pads")
        accepted = readers_accepting(padded)
        # Sizes behind the data: the end record is found from the end.
        code, out = run([QUORVANE, "-q", "--from-end", padded, self.banner])
        self.assertEqual(code, 0, out)
        self.assertIn(b"Updating", out)
        self.assertEqual(os.path.getsize(padded), size)
        self.assertEqual(zip_comment(padded), STAMPED)
        self.assertEqual(readers_accepting(padded), accepted)
        self.assertEqual(run(["unzip", "-t", padded])[0], 0)

        # Less padding than the comment needs: covered, and the file grows by the rest.
        short = make_zip(self.path("short.zip"), comment=b"old")
        with open(short, "ab") as out:
            out.write(bytes(10))
        size = os.path.getsize(short)
        code, out = run([QUORVANE, "-q", short, self.banner])
        self.assertIn(b"Updating", out)
        self.assertEqual(os.path.getsize(short), size - 3 - 10 + len(STAMPED))
        self.assertEqual(zip_comment(short), STAMPED)
        self.assertIn("unzip", readers_accepting(short))


class EndlessBanner(TempDirTest):
    """A banner file that never ends and never breaks a line: past 1 MiB the run ends with "Banner
    file too large." and code 2, before any archive is opened (a device of NUL bytes is no text at
    all); every signal that ends the program ends it at once while it reads."""

    def setUp(self):
        super().setUp()
        self.archive = make_zip(self.path("a.zip"), comment=b"old")
        self.before = read_bytes(self.archive)

    def test_an_endless_text_ends_at_the_bound(self):
        endless = 'exec "$0" a.zip <(tr "\\0" x < /dev/zero)'
        code, out = run(["bash", "-c", endless, QUORVANE], cwd=self.dir, timeout=PATIENCE)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.endswith(b"Banner file too large.\n"), out[-200:])
        self.assertNotIn(b"Scanning", out)
        self.assertEqual(read_bytes(self.archive), self.before)

    def test_dev_zero_is_no_text(self):
        code, out = run([QUORVANE, self.archive, "/dev/zero"], timeout=PATIENCE)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.endswith(b"Banner file is not text.\n"), out[-200:])
        self.assertNotIn(b"Scanning", out)
        self.assertEqual(read_bytes(self.archive), self.before)

    def test_each_ending_signal_ends_an_endless_read_at_once(self):
        # A text that keeps coming, a little at a time, without a line break: far from the bound.
        trickle = 'exec "$0" -q a.zip <(while :; do printf x; sleep 0.001; done)'
        for sig, expected in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGINT, 255)):
            proc = subprocess.Popen(["bash", "-c", trickle, QUORVANE], cwd=self.dir, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            # Still reading as the text keeps coming: the signal alone can end it.
            wait_until(lambda: in_its_banner_read(proc.pid), "the program reading its banner")
            proc.send_signal(sig)
            out, _ = proc.communicate(timeout=PATIENCE)
            self.assertEqual(proc.returncode, expected, signal.Signals(sig).name)
            self.assertNotIn(b"Scanning", out)
            self.assertEqual(read_bytes(self.archive), self.before)


class Wildcards(TempDirTest):
    """Patterns whose stars a backtracking matcher tries in every combination, over a name of 200
    characters: done at once (the bound is a hang check, not a timing), the one matching archive
    stamped and the near miss left alone. And a few thousand matching archives in one run."""

    def test_many_stars_over_a_long_name(self):
        banner = write(self.path("banner.txt"), BANNER)
        os.mkdir(self.path("set"))
        miss = make_zip(self.path("set/" + "a" * 196 + ".zip"), comment=b"old")
        hit = make_zip(self.path("set/" + "a" * 195 + "b.zip"), comment=b"old")
        missed, fresh = read_bytes(miss), read_bytes(hit)
        for pattern in ("*a*a*a*a*a*ab.zip", "*a*a*a*a*a*a*ab.zip", "*a*a*a*a*a*a*a*a*a*a*ab.zip"):
            write(hit, fresh)
            # A matcher that backtracks through every combination would take years here: the run's
            # deadline is the hang check.
            code, out = run([QUORVANE, "-q", self.path("set/" + pattern), banner], timeout=PATIENCE)
            self.assertEqual(code, 0, out)
            self.assertEqual(out.count(b"Scanning"), 1, pattern)
            self.assertEqual(zip_comment(hit), STAMPED, pattern)
            self.assertEqual(read_bytes(miss), missed, pattern)

    def test_thousands_of_matching_archives(self):
        banner = write(self.path("banner.txt"), BANNER)
        os.mkdir(self.path("set"))
        one = read_bytes(make_zip(self.path("one.zip"), comment=b"old"))
        count = 3000
        for i in range(count):
            write(self.path("set/a%04d.zip" % i), one)
        code, out = run([QUORVANE, "-q", self.path("set/*.zip"), banner], timeout=300)
        self.assertEqual(code, 0, out[-300:])
        self.assertEqual(out.count(b",  Updating"), count)
        names = sorted(os.listdir(self.path("set")))
        for name in names:
            self.assertEqual(zip_comment(self.path("set/" + name)), STAMPED, name)
        # In the directory's byte order.
        scanned = [line.split(b",  ")[0].rsplit(b"/", 1)[1].decode() for line in out.splitlines() if line]
        self.assertEqual(scanned, names)


def make_zip_bytes(path):
    return read_bytes(make_zip(path, comment=b"old"))


class DeepWorkingDirectory(TempDirTest):
    """A working directory deeper than PATH_MAX cannot be named: relative names are refused at their
    open with "ERROR (#3) Opening file." and code 2, and no file is opened in their stead (the
    banner named by a full path is the only one)."""

    def test_relative_names_are_refused(self):
        component = "d" * 200
        depth = 4096 // (len(component) + 1) + 2
        # Made and entered a component at a time: no call can take the whole path.
        steps = " && ".join(["cd %s" % self.dir] + ["mkdir %s && cd %s" % (component, component)] * depth)
        setup = subprocess.run(["bash", "-c", steps + " && pwd | wc -c"], stdout=subprocess.PIPE, check=True)
        self.assertGreater(int(setup.stdout), 4096)
        deep = "cd %s && " % self.dir + " && ".join(["cd %s" % component] * depth)
        one = make_zip_bytes(self.path("one.zip"))
        subprocess.run(["bash", "-c", deep + ' && cat > a.zip && printf "Decoy\\r\\n" > banner.txt'], input=one,
                       check=True)
        banner = write(self.path("banner.txt"), BANNER)
        cases = (("a.zip", "banner.txt"), ("a.zip", banner), ("*.zip", banner))
        tracing = have("strace")
        for archive, banner_name in cases:
            what = "%s %s" % (archive, banner_name)
            trace = self.path("trace")
            prefix = ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace] if tracing else []
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # the leak checker cannot run under ptrace
            command = " ".join("'%s'" % part for part in prefix + [QUORVANE, archive, banner_name])
            proc = subprocess.run(["bash", "-c", deep + " && exec " + command], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, timeout=60)
            self.assertEqual(proc.returncode, 2, what + ": " + proc.stdout.decode(errors="replace"))
            self.assertTrue(proc.stdout.endswith(b"ERROR (#3) Opening file.\n"), what + ": " + proc.stdout[-200:].decode())
            if tracing:
                with open(trace) as f:
                    opened = [line for line in f if ".zip" in line or "banner.txt" in line]
                allowed = [line for line in opened if banner in line]
                self.assertEqual(opened, allowed, what)
        check = subprocess.run(["bash", "-c", deep + " && cat a.zip"], stdout=subprocess.PIPE, check=True)
        self.assertEqual(check.stdout, one)


if __name__ == "__main__":
    unittest.main()
