"""Faults from outside the program, met as a real process: files that are no archives, a full disk,
and signals at random moments of a banner run and of an editing session."""
import os
import random
import shutil
import signal
import socket
import subprocess
import time
import unittest
import zipfile

from harness import (PATIENCE, QUORVANE, RELEASE, SIGNATURE, TempDirTest, Tmux, fault_seed, have, make_infozip,
                     make_zip, program_below, quorvane, read_bytes, readers_accepting, run, wait_until, write,
                     zip_comment)

BANNER = b"".join(b"Banner line %d " % i + b"=" * 60 + b"\r\n" for i in range(1, 11))


class NotRegularFiles(TempDirTest):
    """A FIFO, a device or a socket, given or matched as an archive, fails at its open with code 5
    at once; the archives before it in a pattern are written, those after it are not reached."""

    def setUp(self):
        super().setUp()
        self.banner = write(self.path("banner.txt"), b"Stamp\r\n")
        os.mkdir(self.path("odd"))
        self.specials = {"fifo.zip": lambda p: os.mkfifo(p)}
        self.specials["socket.zip"] = self.bind_socket
        try:
            os.mknod(self.path("odd/probe"), 0o600 | 0o020000, os.makedev(1, 3))
            os.remove(self.path("odd/probe"))
            self.specials["device.zip"] = lambda p: os.mknod(p, 0o666 | 0o020000, os.makedev(1, 3))
        except PermissionError:
            print("\nno device node: mknod needs root here")

    def bind_socket(self, path):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.bind(path)
        self.addCleanup(sock.close)

    def test_given_by_name(self):
        for name, make in self.specials.items():
            with self.subTest(name=name):
                make(self.path("odd/" + name))
                code, out = quorvane(self.path("odd/" + name), self.banner, timeout=PATIENCE)
                self.assertEqual(code, 2, out)
                self.assertTrue(out.decode().endswith("Scanning %s,  \nERROR (#5) Opening file.\n"
                                                      % self.path("odd/" + name)), out)

    def test_matched_by_a_pattern(self):
        for name, make in self.specials.items():
            with self.subTest(name=name):
                folder = self.path(name + ".d")
                os.mkdir(folder)
                first = make_zip(os.path.join(folder, "a.zip"))
                make(os.path.join(folder, name))
                last = make_zip(os.path.join(folder, "z.zip"))
                code, out = quorvane(os.path.join(folder, "*.zip"), self.banner, timeout=PATIENCE)
                self.assertEqual(code, 2, out)
                # The batch goes on past it.
                self.assertIn("Scanning %s,  \nERROR (#5) Opening file.\nScanning %s,  Updating  \n"
                              % (os.path.join(folder, name), last), out.decode())
                self.assertEqual(zip_comment(first), SIGNATURE + b"Stamp\r\n")
                self.assertEqual(zip_comment(last), SIGNATURE + b"Stamp\r\n")


class DiskFull(TempDirTest):
    """Banner mode on an archive in a small tmpfs that is full: the comment's growing part does not
    fit, "Unable to write to file" ends the run with code 2, and the archive is as it was."""

    def setUp(self):
        super().setUp()
        self.mount = self.path("mnt")
        os.mkdir(self.mount)
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                'mount -t tmpfs -o size=64k quorvane-probe "$0"', self.mount],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if probe.returncode != 0:
            self.skipTest("cannot mount a tmpfs in a mount namespace here: %s" % probe.stdout.decode().strip())

    def stamp_on_full_disk(self, archive):
        """Copies the archive into a fresh, filled tmpfs, stamps it there and copies it back out;
        the mount lives only as long as the namespace."""
        script = r'''
            mount -t tmpfs -o size=64k quorvane-test "$MNT"
            cp "$ARCHIVE" "$MNT/a.zip"
            dd if=/dev/zero of="$MNT/fill" bs=4096 2>/dev/null
            "$QUORVANE" "$MNT/a.zip" "$BANNER" > "$OUT"
            echo $? > "$CODE"
            cp "$MNT/a.zip" "$ARCHIVE"
        '''
        env = dict(os.environ, MNT=self.mount, ARCHIVE=archive, QUORVANE=QUORVANE, BANNER=self.path("banner.txt"),
                   OUT=self.path("out.txt"), CODE=self.path("code.txt"))
        subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], env=env, timeout=60,
                       check=True)
        with open(self.path("code.txt")) as f:
            return int(f.read()), read_bytes(self.path("out.txt"))

    def archive_of_size(self, path, size, comment):
        """An archive of exactly size bytes: the entry's data makes up the difference."""
        make_zip(path, {"a.txt": b""}, comment)
        data = b"d" * (size - os.path.getsize(path))
        return make_zip(path, {"a.txt": data}, comment)

    def test_the_comment_does_not_fit(self):
        write(self.path("banner.txt"), BANNER)
        cases = {
            # tmpfs hands out whole pages: at a page's end not a byte of the comment fits ...
            "ending at a page boundary": (8192, b""),
            # ... in the middle of a page the first part does, and is cut off again.
            "ending inside a page": (8192 - 100, b""),
            "with a short comment of its own": (8192 - 10, b"old"),
        }
        for what, (size, comment) in cases.items():
            with self.subTest(what):
                archive = self.archive_of_size(self.path("a.zip"), size, comment)
                before = read_bytes(archive)
                accepted = readers_accepting(archive)
                code, out = self.stamp_on_full_disk(archive)
                self.assertEqual(code, 2, out)
                self.assertTrue(out.decode().endswith("Updating  \nUnable to write to file\n"), out)
                self.assertEqual(read_bytes(archive), before)
                self.assertEqual(readers_accepting(archive), accepted)
                self.assertGreaterEqual(accepted, {"unzip", "zipfile"})


class SignalsInABannerRun(TempDirTest):
    """SIGINT, SIGTERM and SIGHUP at random moments of a run over many archives: the run ends with
    the signal's code, every archive is either as it was or completely written, and the written
    ones are the first ones in the run's order. The archives are written in groups of 256, whose
    lines come out once the group is done: there are more of them than one group holds, so that a
    signal behind a line comes in the middle of the run."""

    ARCHIVES = 300
    CODES = {signal.SIGINT: 255, signal.SIGTERM: 143, signal.SIGHUP: 129}

    def make_archives(self, folder):
        os.mkdir(folder)
        for i in range(self.ARCHIVES):
            # Comments shorter and longer than the banner, so that files grow and shrink.
            make_zip(os.path.join(folder, "a%03d.zip" % i), {"f%d.txt" % i: b"x" * (i % 40 * 37)},
                     b"old %d " % i * (i % 40 * 7))
        return sorted(os.listdir(folder))

    def test_every_archive_is_as_before_or_fully_written(self):
        write(self.path("banner.txt"), BANNER)
        names = self.make_archives(self.path("before"))
        shutil.copytree(self.path("before"), self.path("written"))
        code, out = quorvane(self.path("written/*.zip"), self.path("banner.txt"))
        self.assertEqual(code, 0, out)
        before = {n: read_bytes(self.path("before/" + n)) for n in names}
        written = {n: read_bytes(self.path("written/" + n)) for n in names}
        for name in names[:3] + names[-3:]:
            self.assertEqual(zip_comment(self.path("written/" + name)), SIGNATURE + BANNER)

        seed = fault_seed("signals in a banner run")
        rng = random.Random(seed)
        ended = {"before any archive": 0, "part-way": 0, "after the last": 0}
        injected = 0
        for attempt in range(30):
            sig = list(self.CODES)[attempt % 3]
            # Each moment with each signal: behind a line, anywhere, and (where strace is there)
            # at a write of the first group, which strace turns into the signal.
            moment = ["behind a line", "anywhere", "at a write"][attempt // 3 % 3]
            if moment == "at a write" and not have("strace"):
                moment = "anywhere"
            work = self.path("run%d" % attempt)
            shutil.copytree(self.path("before"), work)
            command = [QUORVANE, os.path.join(work, "*.zip"), self.path("banner.txt")]
            env = None
            if moment == "at a write":
                # Far enough into the first group that some of its archives are done, and well
                # before its end: the run stops part-way, whatever the machine's pace.
                nth = rng.randint(50, 200)
                command = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                           "inject=pwrite64:signal=%s:when=%d" % (signal.Signals(sig).name, nth)] + command
                env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not work under strace
            proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    env=env)
            if moment == "behind a line":
                # Right behind a random archive's "Updating" line: its comment is being written.
                wanted = rng.randrange(1, self.ARCHIVES)
                seen = 0
                while seen < wanted:
                    line = proc.stdout.readline()
                    if not line:
                        break
                    seen += b"Updating" in line
                time.sleep(rng.uniform(0, 0.002))
                proc.send_signal(sig)
            elif moment == "anywhere":
                time.sleep(rng.uniform(0, 0.01))  # the start and the banner read included
                proc.send_signal(sig)
            rest = proc.stdout.read()
            code = proc.wait(timeout=PATIENCE)
            what = "seed %d, attempt %d, %s %s" % (seed, attempt, signal.Signals(sig).name, moment)
            proc.stdout.close()
            self.assertNotIn(b"ERROR", rest, what)
            states = []
            for name in names:
                data = read_bytes(os.path.join(work, name))
                self.assertIn(data, (before[name], written[name]), "%s: %s is half-written" % (what, name))
                states.append(data == written[name])
            if code == -sig:
                # Killed before its handlers were in place, in the start-up: nothing done yet.
                self.assertNotEqual(moment, "at a write", what)
                self.assertFalse(any(states), what)
            else:
                self.assertIn(code, (self.CODES[sig], 0), what)
            # The run goes in order and stops at once: written archives, then untouched ones.
            self.assertEqual(states, sorted(states, reverse=True), what)
            if code == 0:
                self.assertTrue(all(states), what)
            where = "after the last" if all(states) else "part-way" if any(states) else "before any archive"
            if moment == "at a write":
                self.assertEqual((code, where), (self.CODES[sig], "part-way"), what)
                injected += 1
            ended[where] += 1
            shutil.rmtree(work)
        print("\nsignals in a banner run (seed %d): %s" % (seed, ended))
        if not injected:
            print("strace (Debian: strace) is not installed: no signal was made to come part-way")


class SignalsInTheEditor(TempDirTest):
    """SIGINT, SIGTERM and SIGHUP at random moments of an editing session, saving included: the
    archive is either as it was or holds the saved comment, and the terminal's modes are exactly
    as before."""

    CODES = {signal.SIGINT: 255, signal.SIGTERM: 143, signal.SIGHUP: 129}

    def test_the_archive_and_the_terminal_survive(self):
        seed = fault_seed("signals in the editor")
        rng = random.Random(seed)
        moments = ["starting", "typing", "saving"]
        for sig in self.CODES:
            for moment in moments:
                what = "seed %d, %s while %s" % (seed, signal.Signals(sig).name, moment)
                with self.subTest(what):
                    self.edit_and_signal(sig, moment, rng, what)

    def program_pid(self, t):
        """The program's pid, looked for often: the pane's shell runs stty first, and the moment
        "starting" comes right behind the program's start."""
        shell = t.shell_pid()
        return wait_until(lambda: program_below(shell), "the program's start", every=0.002)

    def edit_and_signal(self, sig, moment, rng, what):
        folder = self.path("%d-%s" % (sig, moment))
        os.mkdir(folder)
        archive = make_infozip(os.path.join(folder, "a.zip"), {"x.txt": b"x" * 100}, comment=b"Old comment")
        before = read_bytes(archive)
        t = Tmux("stty -g > before.txt; %s a.zip" % RELEASE, folder, after="stty -g > after.txt;")
        try:
            if moment != "starting":
                t.wait_text("Ins Off")
                t.text("New ")
                t.wait_text("New comment")
            pid = self.program_pid(t)
            if moment == "starting":
                time.sleep(rng.uniform(0.005, 0.03))  # after the start-up, before or while it draws
            if moment == "saving":
                t.keys("F10")
            time.sleep(rng.uniform(0, 0.01))
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass  # the save was over before the signal
            code = t.exit_code()
        finally:
            t.close()
        self.assertIn(code, (self.CODES[sig], 0) if moment == "saving" else (self.CODES[sig],), what)
        after = read_bytes(archive)
        if after != before:
            self.assertEqual(moment, "saving", what)
            self.assertEqual(zip_comment(archive), SIGNATURE + b"New comment\r\n", what)
            self.assertGreaterEqual(readers_accepting(archive), {"unzip", "zipfile"}, what)
        with open(os.path.join(folder, "before.txt")) as f, open(os.path.join(folder, "after.txt")) as g:
            self.assertEqual(g.read(), f.read(), what + ": the terminal's modes")


if __name__ == "__main__":
    unittest.main()
