"""A write that fails half-way, as the system makes it fail: strace injects an error into each of
the program's writes, barriers and cuts of the archive, and into its close, one at a time, for a
comment that grows the archive, one that shrinks it and one of the same length. Every failure is
reported ("Unable to write to file", exit 2) after "Updating". Where the program put the archive
back, it is byte for byte as it was; where it cannot know that (a failed barrier, a failed close)
it adds "The archive may be damaged.", and the archive is then as it was or as asked."""
import errno
import os
import re
import shutil
import subprocess
import unittest

from harness import PATIENCE, QUORVANE, SIGNATURE, TempDirTest, needs, make_infozip, make_zip, read_bytes, run, write

BANNER = b"Stamped, or put back\r\n"
DAMAGED = b"The archive may be damaged.\n"
CALL = re.compile(r'^\d+ +(openat|pwrite64|fdatasync|ftruncate|close)\((.*)\) += (-?\d+)')
PATH = re.compile(r'"([^"]*)"')
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # the leak checker cannot work under ptrace


def traced(binary, archive, banner, inject=None):
    """Runs a banner run under strace; returns (exit code, output, the calls on the archive as
    (name, its number among the program's calls of that name))."""
    log = archive + ".strace"
    command = ["strace", "-f", "-qq", "-o", log, "-e", "trace=openat,pwrite64,fdatasync,ftruncate,close"]
    if inject:
        command += ["-e", "inject=%s:error=%s:when=%d" % inject]
    code, out = run(command + [binary, archive, banner], env=ENV)
    calls, counts, fd = [], {}, None
    with open(log) as f:
        for line in f:
            found = CALL.match(line)
            if not found:
                continue
            name, args, result = found.groups()
            counts[name] = counts.get(name, 0) + 1
            if name == "openat":
                path = PATH.search(args)
                if path and path.group(1) == archive and int(result) >= 0:
                    fd = int(result)
            elif fd is not None and (args.startswith("%d," % fd) or args == str(fd)):
                calls.append((name, counts[name]))
                if name == "close":
                    fd = None
    os.remove(log)
    return code, out, calls


def fault_table(binary, folder):
    """Every row: (archive, call, error, what the archive is afterwards, whether it said it may be
    damaged). The archive afterwards: "as it was", "as asked" or "neither"."""
    olds = {"growing": b"old", "shrinking": b"o" * 200, "same size": b"s" * (len(SIGNATURE) + len(BANNER))}
    banner = write(os.path.join(folder, "banner.txt"), BANNER)
    rows = []
    for what, old in olds.items():
        master = os.path.join(folder, "master.zip")
        make_infozip(master, {"a.txt": b"alpha\n" * 50, "b.txt": b"beta\n"}, cwd=folder)
        with open(master, "r+b") as f:  # the comment, as zip -z would set it: at the very end
            data = f.read()
            end = data.rfind(b"PK\x05\x06")
            f.seek(end + 20)
            f.write(len(old).to_bytes(2, "little") + old)
            f.truncate()
        before = read_bytes(master)
        archive = os.path.join(folder, "a.zip")
        shutil.copyfile(master, archive)
        code, out, calls = traced(binary, archive, banner)
        assert code == 0 and b"Updating" in out, out
        asked = read_bytes(archive)
        for name, number in calls:
            for error in ("EIO", "ENOSPC") if name == "pwrite64" else ("EIO",):
                shutil.copyfile(master, archive)
                code, out, _ = traced(binary, archive, banner, (name, error, number))
                after = read_bytes(archive)
                state = "as it was" if after == before else "as asked" if after == asked else "neither"
                rows.append((what, "%s #%d" % (name, number), error, code, out, state, DAMAGED in out))
    return rows


@needs("strace", "zip")
class FailedWrites(TempDirTest):
    def test_every_failed_step_is_put_back_or_said(self):
        rows = fault_table(QUORVANE, self.dir)
        self.assertGreaterEqual(len(rows), 12)
        seen = set()
        for what, call, error, code, out, state, damaged in rows:
            row = "%s, %s failing with %s" % (what, call, error)
            seen.add(call.split()[0])
            self.assertEqual(code, 2, row + ": " + out.decode(errors="replace"))
            self.assertIn(b"Updating  \nUnable to write to file\n", out, row)
            if damaged:
                self.assertIn(state, ("as it was", "as asked"), row)
            else:
                self.assertEqual(state, "as it was", row)
        self.assertEqual(seen, {"pwrite64", "fdatasync", "ftruncate", "close"})

    def test_a_write_that_never_takes_a_byte_is_told_once(self):
        # Every write of the archive fails: nothing changed, nothing to put back, one failure.
        banner = write(self.path("banner.txt"), BANNER)
        olds = {"growing": b"old", "shrinking": b"o" * 200, "same size": b"s" * (len(SIGNATURE) + len(BANNER))}
        for what, old in olds.items():
            for error in ("EIO", "ENOSPC"):
                with self.subTest(what=what, error=error):
                    archive = make_zip(self.path("a.zip"), {"a.txt": b"alpha\n" * 50}, old)
                    before = read_bytes(archive)
                    command = ["strace", "-qq", "-o", "/dev/null", "-e", "inject=pwrite64:error=" + error]
                    proc = subprocess.run(command + [QUORVANE, "-q", archive, banner], env=ENV, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=PATIENCE)
                    out, err = proc.stdout, proc.stderr
                    self.assertEqual(proc.returncode, 2, out + err)
                    self.assertEqual(read_bytes(archive), before)
                    self.assertTrue(out.endswith(b",  Updating  \nUnable to write to file\n"), out)
                    self.assertEqual(out.count(b"Unable to write to file\n"), 1, out)
                    self.assertNotIn(DAMAGED, out)
                    self.assertEqual(err, b"quorvane: %s: %s\n" % (os.fsencode(archive), os.strerror(
                        {"EIO": errno.EIO, "ENOSPC": errno.ENOSPC}[error]).encode()))


if __name__ == "__main__":
    unittest.main()
