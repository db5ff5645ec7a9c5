"""What a batch tells once a group of archives is written, met as a real process with strace's
faults: a signal that comes at any write of the group's lines and reports lets every archive the
group stamped be named, and every failure be told, before the run ends with the signal's status; a
failed close among them is told too. Standard output is a pipe, as for a script: its lines go out
together, and before each report, which standard error carries."""
import os
import re
import subprocess
import unittest

from harness import PATIENCE, QUORVANE, SIGNATURE, TempDirTest, make_zip, needs, read_bytes, run, write

ARCHIVES = 20
BANNER = b"Stamped while the lines are told\r\n"
CODES = {"SIGTERM": 143, "SIGINT": 255, "SIGHUP": 129}
CALL = re.compile(r'^(openat|close)\((.*)\) += (-?\d+)')


def under_strace(args, *injections):
    """The run under strace with the injections; (exit code, standard output, standard error)."""
    command = ["strace", "-qq", "-o", "/dev/null"]
    for injection in injections:
        command += ["-e", "inject=" + injection]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not work under strace
    proc = subprocess.run(command + [QUORVANE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=PATIENCE)
    return proc.returncode, proc.stdout, proc.stderr


@needs("strace")
class SignalWhileTheLinesAreTold(TempDirTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("set"))
        self.names = ["a%02d.zip" % i for i in range(ARCHIVES)]
        self.before = {}
        for name in self.names:
            self.before[name] = read_bytes(make_zip(self.path("set/" + name), {"x.txt": b"x"}, b"old"))
        # An archive skipped in the middle: its report goes out in the middle of the group's lines.
        self.junk = write(self.path("set/a%02d-junk.zip" % (ARCHIVES // 2)), b"no archive\n")
        self.banner = write(self.path("banner.txt"), BANNER)
        self.args = ["-q", "--", self.path("set/*.zip"), self.banner]

    def reset(self):
        for name in self.names:
            write(self.path("set/" + name), self.before[name])

    def stamped(self):
        return [name for name in self.names if read_bytes(self.path("set/" + name)) != self.before[name]]

    def named(self, out):
        return [name for name in self.names if b"Scanning %s,  Updating  \n" % os.fsencode(self.path("set/" + name)) in out]

    def test_every_stamped_archive_is_named_at_every_write(self):
        log = self.path("writes")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        proc = subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=write", QUORVANE] + self.args, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=PATIENCE)
        code, out = proc.returncode, proc.stdout
        self.assertEqual(code, 3, out)
        with open(log) as f:
            writes = sum(1 for line in f if line.startswith("write("))
        # The lines in front of the report, the report, the lines behind it.
        self.assertEqual(writes, 3)
        self.assertEqual(self.named(out), self.names)
        for number in range(1, writes + 1):
            for sig, status in CODES.items():
                with self.subTest(write=number, signal=sig):
                    self.reset()
                    code, out, err = under_strace(self.args, "write:signal=%s:when=%d" % (sig, number))
                    self.assertEqual(code, status, out + err)
                    self.assertEqual(self.stamped(), self.names, "the group is one, written whole")
                    self.assertEqual(self.named(out), self.names, out)
                    for name in self.names:
                        self.assertEqual(read_bytes(self.path("set/" + name))[-len(BANNER):], BANNER)

    def test_a_failed_close_is_told_too(self):
        # Which close is the close of the archive in the middle: the calls of a clean run.
        log = self.path("calls")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        code, out = run(["strace", "-qq", "-o", log, "-e", "trace=openat,close", QUORVANE] + self.args, env=env)
        self.assertEqual(code, 3, out)
        middle = self.names[ARCHIVES // 2]
        closes, fd, nth = 0, None, None
        with open(log) as f:
            for line in f:
                found = CALL.match(line)
                if not found:
                    continue
                name, args, result = found.group(1), found.group(2), int(found.group(3))
                if name == "openat" and '"%s"' % middle in args:
                    fd = result
                elif name == "close":
                    closes += 1
                    if fd is not None and args == str(fd):
                        nth = closes
                        break
        self.assertIsNotNone(nth, "the middle archive's close")
        self.reset()
        code, out, err = under_strace(self.args, "write:signal=SIGTERM:when=1", "close:error=EIO:when=%d" % nth)
        self.assertEqual(code, 143, out + err)
        at = self.names.index(middle)
        self.assertEqual(self.named(out), self.names[:at + 1], out)
        self.assertIn(b"Scanning %s,  Updating  \nUnable to write to file\nThe archive may be damaged.\n"
                      % os.fsencode(self.path("set/" + middle)), out)
        self.assertIn(b"quorvane: %s: Input/output error\n" % os.fsencode(self.path("set/" + middle)), err)
        # Those after it are put back, as if the run had never come to them.
        for name in self.names[at + 1:]:
            self.assertEqual(read_bytes(self.path("set/" + name)), self.before[name], name)
        self.assertEqual(self.stamped(), self.names[:at + 1])


if __name__ == "__main__":
    unittest.main()
