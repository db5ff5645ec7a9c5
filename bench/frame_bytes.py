#!/usr/bin/env python3
"""Counts the bytes the editor sends to its terminal for each keystroke, for one build or for two
side by side (a reference build first, then the build to compare), and writes a markdown table.

    bench/frame_bytes.py BUILD [REFERENCE-BUILD]

Each build runs in a pseudo-terminal of its own (80 x 25, TERM=xterm) on a copy of the same small
archive, and gets the same keys one at a time; after each key everything the program writes until
it has been quiet for a while counts for that key. The first screen and the exit are not counted.
Byte counts do not depend on the machine's speed, so one run says all; the keys are chosen so
that every kind of frame the editor sends (a cursor move, a typed character, an insert that
shifts a row, a row deleted, a redraw) is measured.
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time
import zipfile

QUIET = 0.25  # seconds without output after which a key's frame is taken as complete

# What is measured: a name, then the keys (terminal bytes) typed one at a time.
STEPS = [
    ("cursor move (Right)", [b"\x1b[C"] * 10),
    ("cursor move (Down, Up)", [b"\x1b[B", b"\x1b[A"] * 4),
    ("typed character, overwrite", [bytes([c]) for c in b"overwrite!"]),
    ("typed character, insert (the row shifts)", [b"\x1b[2~"] + [bytes([c]) for c in b"inserted"] + [b"\x1b[2~"]),
    ("Del (the row closes up)", [b"\x1b[3~"] * 5),
    ("Ctrl-N, Ctrl-Y (rows move)", [b"\x0e", b"\x19"] * 3),
    ("Ctrl-L (the whole screen)", [b"\x0c"] * 2),
]


def make_archive(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("a.txt", "data")
        z.comment = b"First row of the comment\r\nSecond row\r\nThird row"


def read_until_quiet(fd, quiet=QUIET):
    got = b""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return got
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk


def measure(build):
    """Bytes sent for each key of each step: {step name: [bytes per key]}, and the first screen's size."""
    work = tempfile.mkdtemp(prefix="quorvane-frames-")
    try:
        archive = os.path.join(work, "a.zip")
        make_archive(archive)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(build, [build, archive])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        first = read_until_quiet(fd, 1.0)
        results = {}
        for name, keys in STEPS:
            counts = []
            for key in keys:
                os.write(fd, key)
                counts.append(len(read_until_quiet(fd)))
            results[name] = counts
        os.write(fd, b"\x1b")  # Esc, then Y: leave without saving
        time.sleep(0.3)
        os.write(fd, b"y")
        read_until_quiet(fd)
        os.waitpid(pid, 0)
        os.close(fd)
        return results, len(first)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def mean(values):
    return sum(values) / len(values)


def main():
    builds = sys.argv[1:]
    if len(builds) not in (1, 2):
        sys.exit(__doc__)
    runs = [measure(os.path.abspath(b)) for b in reversed(builds)]  # the reference build first
    if len(runs) == 1:
        results, first = runs[0]
        print("| keystroke | bytes per key |\n|---|---|")
        for name, _ in STEPS:
            print("| %s | %.1f |" % (name, mean(results[name])))
        print("| (the first screen) | %d |" % first)
        return
    (before, first_before), (after, first_after) = runs
    print("| keystroke | bytes per key, reference | bytes per key | ratio |\n|---|---|---|---|")
    for name, _ in STEPS:
        b, a = mean(before[name]), mean(after[name])
        print("| %s | %.1f | %.1f | %.2fx |" % (name, b, a, a / b if b else float("nan")))
    print("| (the first screen) | %d | %d | %.2fx |" % (first_before, first_after, first_after / first_before))


if __name__ == "__main__":
    main()
