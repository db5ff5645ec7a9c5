#!/usr/bin/env python3
"""The batch's barriers made through the kernel's ring (io_uring) and through the pool of threads,
side by side: the same build stamps the same fresh batch of archives whose comments grow, once with
the ring allowed and once with the kernel refusing it (the sysctl kernel.io_uring_disabled = 2, so
the program's own fallback, the pool, makes every barrier). The two alternate round by round,
the order swapped every other round; each round starts from fresh copies synced to the disk,
untimed. Prints the median time of each and the median of the rounds' ratios (ring / pool).

    bench/barrier_pair.py QUORVANE [--archives N] [--size BYTES] [--rounds R] [--work DIR]

Needs root (the sysctl) and a kernel that has the sysctl (6.6 and later); puts it back as it was.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

SYSCTL = "/proc/sys/kernel/io_uring_disabled"
BANNER = b"Nightly build\r\nChecked by the release robot\r\n"


def make_masters(folder, count, size):
    os.makedirs(folder)
    data = os.urandom(size)
    for i in range(count):
        with zipfile.ZipFile(os.path.join(folder, "a%05d.zip" % i), "w") as archive:
            archive.writestr("data.bin", data[i % 97:] + data[:i % 97])
    return sorted(os.listdir(folder))


def fresh_copies(masters, target, names):
    if os.path.exists(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for name in names:
        shutil.copyfile(os.path.join(masters, name), os.path.join(target, name))
    os.sync()  # the copies on the disk before the timed run, as fresh archives are found


def set_ring(allowed):
    with open(SYSCTL, "w") as f:
        f.write("0" if allowed else "2")


def timed_run(quorvane, banner, target):
    started = time.perf_counter()
    proc = subprocess.run([quorvane, "-q", "--", os.path.join(target, "*.zip"), banner],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - started
    if proc.returncode != 0:
        sys.exit("the run failed (%d): %s" % (proc.returncode, proc.stderr.decode(errors="replace")))
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quorvane")
    parser.add_argument("--archives", type=int, default=1000)
    parser.add_argument("--size", type=int, default=100 * 1024)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--work")
    args = parser.parse_args()
    if not os.path.exists(SYSCTL):
        sys.exit("this kernel has no %s: the pool cannot be chosen from outside" % SYSCTL)
    work = args.work or tempfile.mkdtemp(prefix="barrier-pair-")
    with open(SYSCTL) as f:
        before = f.read().strip()
    try:
        masters = os.path.join(work, "masters")
        names = make_masters(masters, args.archives, args.size)
        banner = os.path.join(work, "banner.txt")
        with open(banner, "wb") as f:
            f.write(BANNER)
        target = os.path.join(work, "batch")
        times = {"ring": [], "pool": []}
        for number in range(args.rounds):
            order = ["ring", "pool"] if number % 2 == 0 else ["pool", "ring"]
            for which in order:
                fresh_copies(masters, target, names)
                set_ring(which == "ring")
                times[which].append(timed_run(os.path.abspath(args.quorvane), banner, target))
        ratios = [ring / pool for ring, pool in zip(times["ring"], times["pool"])]
        print("%d archives of %d bytes, each comment grows; %d rounds" % (args.archives, args.size, args.rounds))
        for which in ("ring", "pool"):
            print("%s: median %.1f ms (min %.1f, max %.1f)" % (
                which, 1000 * statistics.median(times[which]), 1000 * min(times[which]), 1000 * max(times[which])))
        print("ring / pool: median %.3f (min %.3f, max %.3f)" % (statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        with open(SYSCTL, "w") as f:
            f.write(before)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
