"""Other writers at the same time: two runs of the program on one archive, a run racing Python's
zipfile appending an entry (which takes no lock), and a banner run while the editor has the archive
open."""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zipfile

from harness import (PATIENCE, QUORVANE, RELEASE, SIGNATURE, StoppedRun, TempDirTest, Tmux, fault_seed, have, make_zip,
                     read_bytes, run, write)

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


# The calls on the archive that a run can be stopped behind, each counted as strace's when= counts.
STOP_CALLS = ("pread64", "pwrite64", "fdatasync", "ftruncate")
CALL_LINE = re.compile(r'^(\w+)\(([^,)]*)(.*)\) += (-?\d+)')


def stop_points(archive, banner):
    """The places where a run of the banner on (a copy of) the archive holds the archive's lock: each
    (call, n) for the nth call of that kind in the run that comes after its lock and before its
    close, from one run recorded with strace."""
    log = archive + ".calls"
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not work under strace
    code, out = run(["strace", "-qq", "-o", log, "-e", "trace=openat,fcntl,close," + ",".join(STOP_CALLS),
                     QUORVANE, "-q", archive, banner], env=env)
    assert code == 0, out
    counts, points, fd, locked = {}, [], None, False
    with open(log) as f:
        for line in f:
            found = CALL_LINE.match(line)
            if not found:
                continue
            name, first, rest, result = found.group(1), found.group(2), found.group(3), int(found.group(4))
            if name in STOP_CALLS:
                counts[name] = counts.get(name, 0) + 1
            if name == "openat" and os.path.basename(archive) in rest:
                fd = result
            elif fd is not None and first == str(fd):
                if name == "fcntl" and "F_OFD_SETLK" in rest and "F_WRLCK" in rest and result == 0:
                    locked = True
                elif name == "close":
                    break
                elif locked and name in STOP_CALLS:
                    points.append((name, counts[name]))
    os.remove(log)
    assert points, "no call on the archive under its lock"
    return points


class TwoRuns(TempDirTest):
    """Two banner runs on one archive, a few hundred times: mostly started at once; every third
    round the first one is stopped (SIGSTOP) behind one of its calls on the archive while it
    holds the lock, in its walk or in its write, and the other runs meanwhile. The archive is
    always whole, with one run's comment or the other's; when they meet, the later one says "In use
    by another program." and the comment is the other's."""

    ROUNDS = 300

    def test_runs_never_interleave(self):
        # Enough entries that the walk takes a while; comments of different lengths, so that one
        # run grows the file and the other cuts it.
        master = make_zip(self.path("master.zip"), {"f%05d.txt" % i: b"%d" % i for i in range(4000)}, b"old" * 50)
        banners = {"short": write(self.path("short.txt"), b"Short\r\n"),
                   "long": write(self.path("long.txt"), b"".join(b"Long banner line %d\r\n" % i for i in range(10)))}
        comments = {name: SIGNATURE + read_bytes(path) for name, path in banners.items()}
        archive = self.path("a.zip")
        points = {}
        if have("strace"):
            for name, banner in banners.items():
                shutil.copyfile(master, archive)
                points[name] = stop_points(archive, banner)
        else:
            print("\nstrace (Debian: strace) is not installed: no run is stopped under its lock")
        seed = fault_seed("two runs at once")
        rng = random.Random(seed)
        outcomes = {"both wrote": 0, "one was in use": 0, "of which one was stopped": 0}
        stopped_rounds = 0
        for round_number in range(self.ROUNDS):
            what = "seed %d, round %d" % (seed, round_number)
            shutil.copyfile(master, archive)
            order = ["short", "long"] if rng.random() < 0.5 else ["long", "short"]
            stop = rng.choice(points[order[0]]) if points and round_number % 3 == 0 else None
            if stop:
                what += ", stopped behind %s #%d" % stop
                said = self.one_stopped_under_its_lock(archive, banners, order, stop, what)
                stopped_rounds += 1
            else:
                said = self.both_at_once(archive, banners, order, rng, what)
            problem, found = whole(archive)
            self.assertIsNone(problem, what)
            comment = found[0]
            self.assertIn(comment, comments.values(), what)
            self.assertIn(UPDATING, said.values(), what + ": one of them writes")
            if IN_USE in said.values():
                writer = "short" if said["long"] == IN_USE else "long"
                self.assertEqual(comment, comments[writer], what)
                outcomes["one was in use"] += 1
                outcomes["of which one was stopped"] += stop is not None
            else:
                self.assertIsNone(stop, what)
                outcomes["both wrote"] += 1
        print("\ntwo runs at once, %d rounds (seed %d): %s" % (self.ROUNDS, seed, outcomes))
        self.assertEqual(outcomes["of which one was stopped"], stopped_rounds)

    def both_at_once(self, archive, banners, order, rng, what):
        """Both runs started a moment apart; what each said."""
        procs = {}
        for name in order:
            procs[name] = subprocess.Popen([QUORVANE, "-q", archive, banners[name]], stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.001))
        said = {}
        for name, proc in procs.items():
            out, _ = proc.communicate(timeout=PATIENCE)
            said[name] = result_line(out)
            self.assertIn(said[name], (UPDATING, IN_USE), what)
            self.assertEqual(proc.returncode, 0 if said[name] == UPDATING else 3,
                             what + ": " + out.decode(errors="replace"))
        return said

    def one_stopped_under_its_lock(self, archive, banners, order, stop, what):
        """The first run stopped behind its call stop; the second run from its start to its end
        meanwhile, then the first let go on. What each said."""
        first, second = order
        with StoppedRun(["-q", archive, banners[first]], stop, what, archive + ".stop") as stopped:
            code, out = run([QUORVANE, "-q", archive, banners[second]])
            said = {second: result_line(out)}
            self.assertEqual(said[second], IN_USE, what + ": " + out.decode(errors="replace"))
            self.assertEqual(code, 3, what)
            code, out = stopped.go_on()
        said[first] = result_line(out)
        self.assertEqual(said[first], UPDATING, what + ": " + out.decode(errors="replace"))
        self.assertEqual(code, 0, what)
        return said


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
    rewritten (no end record yet, or one that points at bytes no longer there) and skips it. One
    round in ten zipfile is done before the run; one in ten it writes while the run is stopped
    between its walk and its write, which must then say the archive changed. Where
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
        archive = self.path("a.zip")
        # Where a run has walked the archive and not yet written: the last read before its first write.
        walked = {}
        if have("strace"):
            for which, master in enumerate(masters):
                shutil.copyfile(master, archive)
                points = stop_points(archive, banner)
                walked[which] = [point for point in points[:points.index(("pwrite64", 1))] if point[0] == "pread64"][-1]
        seed = fault_seed("racing zipfile")
        rng = random.Random(seed)
        outcomes = {}
        for round_number in range(self.ROUNDS):
            what = "seed %d, round %d" % (seed, round_number)
            which = rng.randrange(2)
            if round_number % 10 == 5:
                which = round_number // 10 % 2  # the stopped rounds take each master in turn
            old = olds[which]
            shutil.copyfile(masters[which], archive)
            if round_number % 10 == 0:
                # zipfile done before the run begins: it stamps the appended archive.
                self.assertEqual(run([sys.executable, "-c", APPEND, archive, "0"]), (0, b"ready\n"), what)
                code, out = run([QUORVANE, "-q", archive, banner])
                self.assertEqual(result_line(out), UPDATING, what)
            elif round_number % 10 == 5 and walked:
                # zipfile writes while the run, stopped, holds what its walk found.
                with StoppedRun(["-q", archive, banner], walked[which], what, archive + ".stop") as stopped:
                    self.assertEqual(run([sys.executable, "-c", APPEND, archive, "0"]), (0, b"ready\n"), what)
                    code, out = stopped.go_on()
                # A growing comment looks before it says "Updating"; one that does not grow looks
                # right before its first byte, after it.
                self.assertIn(result_line(out), (CHANGED,) if which == 0 else (CHANGED, STOPPED), what)
            else:
                # zipfile writes after a pause of 0 to 15 ms (about the time a run takes); the run
                # starts once zipfile has read the archive, sometimes a little later, so that its
                # reads and writes fall before, around and after zipfile's.
                appender = subprocess.Popen([sys.executable, "-c", APPEND, archive, "%.6f" % rng.uniform(0, 0.015)],
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(appender.stdout.readline(), b"ready\n", what)
                time.sleep(rng.choice([0, 0, rng.uniform(0, 0.003)]))
                code, out = run([QUORVANE, "-q", archive, banner])
                appender.communicate(timeout=PATIENCE)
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
        if walked:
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
