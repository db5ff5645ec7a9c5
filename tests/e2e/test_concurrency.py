"""Other writers at the same time: two runs of the program on one archive, a run racing Python's
zipfile appending an entry (which takes no lock), and a banner run while the editor has the archive
open."""
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import zipfile

from harness import RELEASE, QUORVANE, SIGNATURE, TempDirTest, Tmux, fault_seed, make_zip, read_bytes, run, write

IN_USE = b"In use by another program.\n"
CHANGED = b"Changed while being read.\n"
UPDATING = b"Updating  \n"
# The write began, and another writer changed the archive during its barrier: it stopped there.
STOPPED = UPDATING + CHANGED
# What a run says of an archive that zipfile is half way through rewriting: skipped, untouched.
HALF_WRITTEN = (b"Unable to find comment.\n", b"Error reading file...\n", b"End records disagree.\n")


def whole(path):
    """unzip -t (without -qq, which skips the comment) and zipfile's testzip accept the archive, and
    its length field claims exactly the bytes behind it. Returns (problem or None, comment)."""
    code, out = run(["unzip", "-t", path])
    if code != 0:
        return "unzip -t: %s" % out.decode(errors="replace")[-300:], None
    try:
        with zipfile.ZipFile(path) as archive:
            bad = archive.testzip()
            names = archive.namelist()
            comment = archive.comment
    except Exception as error:
        return "zipfile: %r" % error, None
    if bad is not None:
        return "zipfile: bad entry %s" % bad, None
    data = read_bytes(path)
    at = data.rfind(b"PK\x05\x06")
    if at + 22 + struct.unpack_from("<H", data, at + 20)[0] != len(data):
        return "the length field does not end the file", None
    return None, (comment, names)


def result_line(out):
    """What the run said of the archive: the end of its "Scanning" line (and of the next)."""
    return out[out.index(b"Scanning "):].split(b",  ", 1)[1]


def holds_lock(path, proc, timeout=5):
    """Waits until some process holds a lock on the file (the kernel lists it in /proc/locks), or
    proc has ended."""
    inode = ":%d " % os.stat(path).st_ino
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        with open("/proc/locks") as f:
            if any(inode in line for line in f):
                return
    return


class TwoRuns(TempDirTest):
    """Two banner runs start at once on one archive, a few hundred times, in a third of the rounds
    the first one stopped for a while (SIGSTOP, then SIGCONT) wherever it is, its write included:
    the archive is always whole, with one run's comment or the other's; when they met, the later
    one says "In use by another program." and the comment is the other's."""

    ROUNDS = 300

    def test_runs_never_interleave(self):
        # Enough entries that the walk takes a while; comments of different lengths, so that one
        # run grows the file and the other cuts it.
        master = make_zip(self.path("master.zip"), {"f%05d.txt" % i: b"%d" % i for i in range(4000)}, b"old" * 50)
        banners = {"short": write(self.path("short.txt"), b"Short\r\n"),
                   "long": write(self.path("long.txt"), b"".join(b"Long banner line %d\r\n" % i for i in range(10)))}
        comments = {name: SIGNATURE + read_bytes(path) for name, path in banners.items()}
        seed = fault_seed("two runs at once")
        rng = random.Random(seed)
        outcomes = {"both wrote": 0, "one was in use": 0, "of which one was slowed": 0}
        for round_number in range(self.ROUNDS):
            what = "seed %d, round %d" % (seed, round_number)
            archive = self.path("a.zip")
            shutil.copyfile(master, archive)
            order = ["short", "long"] if rng.random() < 0.5 else ["long", "short"]
            slowed = rng.random() < 1 / 3
            procs = {}
            for name in order:
                procs[name] = subprocess.Popen([QUORVANE, "-q", archive, banners[name]], stdout=subprocess.PIPE,
                                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                if slowed and name == order[0]:
                    # Stopped while it holds the lock, somewhere in its walk or its write; the
                    # other starts meanwhile and is done before this one goes on.
                    # Half of them at once: a loaded machine may take the rest of the run's time
                    # to notice the lock, and some round must stop it while it holds it.
                    holds_lock(archive, procs[name])
                    time.sleep(rng.choice([0, rng.uniform(0, 0.0002)]))
                    procs[name].send_signal(signal.SIGSTOP)
                else:
                    time.sleep(rng.uniform(0, 0.001))
            if slowed:
                procs[order[1]].wait(timeout=30)
                procs[order[0]].send_signal(signal.SIGCONT)
            said = {}
            for name, proc in procs.items():
                out, _ = proc.communicate(timeout=30)
                said[name] = result_line(out)
                self.assertIn(said[name], (UPDATING, IN_USE), what)
                self.assertEqual(proc.returncode, 0 if said[name] == UPDATING else 3,
                                 what + ": " + out.decode(errors="replace"))
            problem, found = whole(archive)
            self.assertIsNone(problem, what)
            comment = found[0]
            self.assertIn(comment, comments.values(), what)
            self.assertIn(UPDATING, said.values(), what + ": one of them writes")
            if IN_USE in said.values():
                writer = "short" if said["long"] == IN_USE else "long"
                self.assertEqual(comment, comments[writer], what)
                outcomes["one was in use"] += 1
                outcomes["of which one was slowed"] += slowed
            else:
                outcomes["both wrote"] += 1
        print("\ntwo runs at once, %d rounds (seed %d): %s" % (self.ROUNDS, seed, outcomes))
        self.assertGreater(outcomes["one was in use"], 0, "the runs never met")
        self.assertGreater(outcomes["of which one was slowed"], 0, "no run was stopped while it held the lock")


# Appends an entry in zipfile's append mode; says "ready" once it has read the archive, then waits
# the given time before it writes.
APPEND = r'''
import sys, time, zipfile
archive = zipfile.ZipFile(sys.argv[1], "a")
print("ready", flush=True)
time.sleep(float(sys.argv[2]))
archive.writestr("appended.txt", b"appended by zipfile\n")
archive.close()
'''


class RacingZipfile(TempDirTest):
    """A run racing Python's zipfile, which takes no lock, appending an entry: the run either stamps
    the archive, or says "Changed while being read." and leaves it alone, or finds the archive half
    rewritten (no end record yet, or one that points at bytes no longer there) and skips it. Where
    it left the archive alone, every entry is there, the appended one too, and readers accept it.
    Where it wrote while zipfile rewrote the end of the file, the archive may be broken, as the
    README says of this race: that is counted, and must stay rare."""

    ROUNDS = 200

    def test_a_run_that_leaves_the_archive_alone_loses_nothing(self):
        entries = {"f%04d.txt" % i: b"%d" % i for i in range(2000)}
        # The banner grows one comment and shrinks the other: a barrier stands in each write.
        olds = [b"old comment", b"old comment, longer than the banner. " * 4]
        masters = [make_zip(self.path("master%d.zip" % i), entries, old) for i, old in enumerate(olds)]
        banner = write(self.path("banner.txt"), b"Stamped while zipfile appends\r\n")
        ours = SIGNATURE + read_bytes(banner)
        seed = fault_seed("racing zipfile")
        rng = random.Random(seed)
        outcomes = {}
        for round_number in range(self.ROUNDS):
            what = "seed %d, round %d" % (seed, round_number)
            archive = self.path("a.zip")
            which = rng.randrange(2)
            old = olds[which]
            shutil.copyfile(masters[which], archive)
            # zipfile writes after a pause of 0 to 15 ms (about the time a run takes); the run
            # starts once zipfile has read the archive, sometimes a little later, so that its reads
            # and writes fall before, around and after zipfile's.
            appender = subprocess.Popen([sys.executable, "-c", APPEND, archive, "%.6f" % rng.uniform(0, 0.015)],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(appender.stdout.readline(), b"ready\n", what)
            time.sleep(rng.choice([0, 0, rng.uniform(0, 0.003)]))
            code, out = run([QUORVANE, "-q", archive, banner])
            appender.communicate(timeout=30)
            self.assertEqual(appender.returncode, 0, what)
            said = result_line(out)
            self.assertIn(said, (UPDATING, CHANGED, STOPPED) + HALF_WRITTEN, what)
            self.assertEqual(code, 0 if said == UPDATING else 3, what + ": " + out.decode(errors="replace"))
            problem, found = whole(archive)
            if problem is not None and said in (UPDATING, STOPPED):
                outcomes["broken by the race"] = outcomes.get("broken by the race", 0) + 1
                continue
            self.assertIsNone(problem, what)
            comment, names = found
            self.assertEqual(names, list(entries) + ["appended.txt"], what + ": entries lost")
            if said == CHANGED:
                self.assertEqual(comment, old, what)
                outcome = "changed meanwhile"
            elif said == STOPPED:
                self.assertIn(comment, (old, ours), what)
                outcome = "begun, stopped at the barrier"
            elif said in HALF_WRITTEN:
                self.assertEqual(comment, old, what)
                outcome = "half rewritten, skipped"
            elif comment == ours:
                outcome = "stamped"
            else:
                # The run wrote after zipfile had read the archive: zipfile's end record, written
                # last, carries the comment zipfile read.
                self.assertEqual(comment, old, what)
                outcome = "stamped, then replaced by zipfile's end record"
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        print("\nracing zipfile, %d rounds (seed %d): %s" % (self.ROUNDS, seed, outcomes))
        self.assertIn("changed meanwhile", outcomes, "zipfile never wrote while the run was reading")
        self.assertIn("stamped", outcomes)
        self.assertLessEqual(outcomes.get("broken by the race", 0), self.ROUNDS // 20, "the race broke many")


class EditorHoldsTheLock(TempDirTest):
    """While the editor has an archive open, a banner run skips it; once the editor saved and ended,
    the archive is free again."""

    def test_a_banner_run_during_an_editing_session(self):
        archive = make_zip(self.path("a.zip"), comment=b"Old comment")
        banner = write(self.path("banner.txt"), b"Banner\r\n")
        t = Tmux("%s a.zip" % RELEASE, self.dir)
        try:
            t.wait_text("Ins Off")
            before = read_bytes(archive)
            code, out = run([QUORVANE, "-q", archive, banner])
            self.assertEqual(code, 3, out)  # skipped
            self.assertTrue(out.endswith(b"Scanning " + os.fsencode(archive) + b",  " + IN_USE), out)
            self.assertEqual(read_bytes(archive), before)
            t.text("New ")
            t.wait_text("New comment")
            t.keys("F10")
            self.assertEqual(t.exit_code(), 0)
        finally:
            t.close()
        self.assertEqual(zipfile.ZipFile(archive).comment, SIGNATURE + b"New comment\r\n")
        code, out = run([QUORVANE, "-q", archive, banner])
        self.assertTrue(out.endswith(UPDATING), out)
        self.assertEqual(zipfile.ZipFile(archive).comment, SIGNATURE + b"Banner\r\n")


if __name__ == "__main__":
    unittest.main()
