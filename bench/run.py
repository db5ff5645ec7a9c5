#!/usr/bin/env python3
"""Times Quorvane's banner mode side by side with a floor program of its own and with the tools a
user would reach for instead, on archive sets made here; checks every archive afterwards and
writes the table (markdown).

    bench/run.py [--size full|tiny] [--work DIR] [--rounds N] [--out FILE] [--strace]

The floor (bench/StampFloor.cpp) does the least work of stamping a comment: it reads the archive's
tail once, writes the comment and its length and closes; where the size changes it takes the same
barriers as Quorvane. On the batch of fresh archives two more floors stand beside it: one without
any barrier and one with a single syncfs for the whole batch. Quorvane runs twice: with its default
(the walk checked against the search from the end) and with --from-end. The peers are Info-ZIP `zip -z`, libzip
`ziptool set_archive_comment` and Python's zipfile in append mode. Each command stamps copies of
its own; before each run the floor puts back the comment stored before (as long as the new one,
other bytes; on the -grow and -shrink sets shorter or longer, so that the run changes the file's
size and takes the barrier), so that every run really changes the comment (on batch-same the
comment put back is the new one: the batch is stamped again, as CI does); the fresh batch is a
new copy of archives without a comment before each run, synced to the disk untimed, as stamping
fresh archives always finds them. Every command of a set runs in one
hyperfine call (several rounds, the order reversed every other round), and each ratio is the
median of the rounds' ratios of medians to the floor.

--size tiny makes sets small enough to prove in seconds that the run works (CI); its figures say
nothing. Missing tools (zip, unzip, ziptool, hyperfine, time, strace) are installed from Debian.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import zipfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
HERE = os.path.dirname(os.path.abspath(__file__))
MiB = 1 << 20
KiB = 1 << 10

# The banner Quorvane writes; the floor and the peers write the comment Quorvane makes of it.
BANNER = b"Nightly build\r\nChecked by the release robot\r\n"

# Set name -> what it holds, at full size and at tiny size.
SIZES = {
    "full": {"big": (4, 50 * MiB), "tiny": 65535, "mid": (1000, 10 * MiB), "batch": (1000, 100 * KiB),
             "zip64": 100000, "batch10k": (10000, 100 * KiB)},
    "tiny": {"big": (4, 256 * KiB), "tiny": 2000, "mid": (100, 1 * MiB), "batch": (20, 100 * KiB),
             "zip64": 100000, "batch10k": (50, 100 * KiB)},
}

TOOLS = ["floor", "quorvane", "from-end", "zip", "ziptool", "zipfile"]
# The floors, by how they wait for the disk (stamp_floor --barrier=...).
FLOORS = {"floor-none": "none", "floor": "each", "floor-syncfs": "syncfs"}
FLOOR_TITLES = {"floor-none": "the floor without a barrier", "floor": "the floor with the same barriers",
                "floor-syncfs": "the floor with one syncfs for the batch"}
TOOL_TITLES = {"floor": "floor", "floor-none": "floor, no barrier", "floor-syncfs": "floor, one syncfs",
               "quorvane": "Quorvane", "from-end": "Quorvane `--from-end`",
               "zip": "Info-ZIP `zip -z`", "ziptool": "libzip `ziptool set_archive_comment`",
               "zipfile": "Python `zipfile` (append)"}
# The tools timed on each set. The peers would take minutes on 10,000 archives: that set times the
# floor and Quorvane only, and so does the zip64 set, whose record the default finds by the search
# from the end after the walk (see below). So do the sets where the comment changes the file's
# size, which measure the barrier that Quorvane and the floor both take there.
SET_TOOLS = {"zip64": ["floor", "quorvane", "from-end"], "batch10k": ["floor", "quorvane", "from-end"],
             "big-grow": ["floor", "quorvane", "from-end"], "big-shrink": ["floor", "quorvane", "from-end"],
             "batch-grow": ["floor", "quorvane", "from-end"], "batch-shrink": ["floor", "quorvane", "from-end"],
             "batch-fresh": ["floor", "floor-none", "floor-syncfs", "quorvane", "from-end"],
             "batch-same": ["floor", "quorvane", "from-end"]}
# The comment put back before each run: as long as the new one (the size stays), shorter (the new
# one grows the file) or longer (the new one cuts it).
# On the -same set it is the new one itself: a batch stamped again, which Quorvane leaves as it is
# ("Unchanged") and the floor writes again.
OLD_OF = {"big-grow": "old_short", "batch-grow": "old_short", "big-shrink": "old_long", "batch-shrink": "old_long",
          "batch-same": "comment"}
PACKAGES = {"zip": "zip", "unzip": "unzip", "ziptool": "ziptool", "hyperfine": "hyperfine", "/usr/bin/time": "time",
            "strace": "strace"}


def log(*words):
    print(*words, flush=True)


def ensure_tools(with_strace):
    wanted = ["zip", "unzip", "ziptool", "hyperfine", "/usr/bin/time"] + (["strace"] if with_strace else [])
    missing = [PACKAGES[tool] for tool in wanted if shutil.which(tool) is None]
    if not missing:
        return
    log("installing from Debian:", " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env, stdout=subprocess.DEVNULL)


def build(build_dir):
    log("building the release program and the floor in", os.path.relpath(build_dir, ROOT))
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANE_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j8", "--target", "quorvane", "stamp_floor"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "quorvane"), os.path.join(build_dir, "bench", "stamp_floor")


# ---- archive sets -------------------------------------------------------------------------------

def write_archive(path, entries, comment=b"", zip64=False):
    """A stored archive, record after record from byte 0, as most writers lay it out. zip64 adds
    the zip64 end record and its locator, which an archive of more than 65,535 entries needs."""
    central = []
    with open(path, "wb") as out:
        for name, data in entries:
            offset, crc, name = out.tell(), zlib.crc32(data), name.encode()
            fixed = struct.pack("<HHHHIIIH", 0, 0, 0x6000, 0x5A81, crc, len(data), len(data), len(name))
            out.write(struct.pack("<IH", 0x04034B50, 10) + fixed + struct.pack("<H", 0) + name)
            out.write(data)
            central.append(struct.pack("<IHH", 0x02014B50, 0x031E, 10) + fixed +
                           struct.pack("<HHHHII", 0, 0, 0, 0, 0o100644 << 16, offset) + name)
        start = out.tell()
        out.write(b"".join(central))
        size, count = out.tell() - start, len(central)
        if zip64:
            record = out.tell()
            out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, start))
            out.write(struct.pack("<IIQI", 0x07064B50, 0, record, 1))
        shown = min(count, 0xFFFF)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, shown, shown, size, start, len(comment)) + comment)


def sizes_summing_to(rng, count, total):
    """count sizes, uneven (0 to twice the mean), that add up to total."""
    raw = [rng.random() for _ in range(count)]
    scale = total / sum(raw)
    sizes = [int(r * scale) for r in raw]
    sizes[-1] += total - sum(sizes)
    return sizes


def make_sets(work, size, old):
    plan = SIZES[size]
    masters = os.path.join(work, "masters")
    os.makedirs(masters, exist_ok=True)
    rng = random.Random(20261222)
    sets = {}

    count, each = plan["big"]
    path = os.path.join(masters, "big.zip")
    write_archive(path, ((f"image/part{i}.bin", rng.randbytes(each)) for i in range(count)), old)
    sets["big"] = (f"{human(count * each)}, {count} entries", path)

    count = plan["tiny"]
    path = os.path.join(masters, "tiny.zip")
    write_archive(path, ((f"src/f{i:05d}.txt", b"%d\n" % i) for i in range(count)), old)
    sets["tiny"] = (f"{count:,} tiny entries", path)

    count, total = plan["mid"]
    path = os.path.join(masters, "mid.zip")
    sizes = sizes_summing_to(rng, count, total)
    write_archive(path, ((f"doc/part{i:04d}.bin", rng.randbytes(n)) for i, n in enumerate(sizes)), old)
    sets["mid"] = (f"{count:,} entries, {human(total)}", path)

    for name in ("batch", "batch10k"):
        count, each = plan[name]
        folder = os.path.join(masters, name)
        os.makedirs(folder, exist_ok=True)
        for k in range(count):
            sizes = sizes_summing_to(rng, 10, each - 10 * 120)  # ten entries; headers take the rest
            write_archive(os.path.join(folder, f"site{k:05d}.zip"),
                          ((f"site/page{i}.html", rng.randbytes(n)) for i, n in enumerate(sizes)), old)
        sets[name] = (f"{count:,} archives of {human(each)}, one process", folder)

    count = plan["zip64"]
    path = os.path.join(masters, "zip64.zip")
    write_archive(path, ((f"f/{i:06d}", b"z") for i in range(count)), old, zip64=True)
    sets["zip64"] = (f"{count:,} entries (zip64)", path)

    for name in ("big", "batch"):
        sets[name + "-grow"] = (sets[name][0] + ", the comment grows", sets[name][1])
        sets[name + "-shrink"] = (sets[name][0] + ", the comment shrinks", sets[name][1])
    sets["batch-same"] = (sets["batch"][0] + ", stamped again with the same banner", sets["batch"][1])

    # The batch as fresh archives come: the same archives without a comment.
    folder = os.path.join(masters, "batch-fresh")
    os.makedirs(folder, exist_ok=True)
    for path in archives_of(sets["batch"][1]):
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(folder, os.path.basename(path)), "wb") as f:
            f.write(data[:-len(old) - 2] + b"\0\0")
    sets["batch-fresh"] = (sets["batch"][0] + ", fresh copies, the comment grows", folder)
    return sets


def human(n):
    return f"{n // MiB} MiB" if n % MiB == 0 else f"{n // KiB} KiB"


def copy_set(master, target):
    if os.path.isdir(master):
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(master, target)
    else:
        shutil.copyfile(master, target)


def archives_of(path):
    if os.path.isdir(path):
        return sorted(os.path.join(path, name) for name in os.listdir(path))
    return [path]


# ---- the commands ---------------------------------------------------------------------------------

def commands(tool, target, programs, files):
    """The hyperfine command (no shell; hyperfine splits it as a shell would) for tool on target, a
    file or a folder of archives."""
    q = shlex.quote
    batch = os.path.isdir(target)
    pattern = os.path.join(target, "*.zip") if batch else target
    if tool in FLOORS:
        return f"{q(programs['floor'])} --barrier={FLOORS[tool]} {q(files['comment'])} {q(pattern)}"
    if tool == "quorvane":
        return f"{q(programs['quorvane'])} {q(pattern)} {q(files['banner'])}"
    if tool == "from-end":
        return f"{q(programs['quorvane'])} --from-end {q(pattern)} {q(files['banner'])}"
    if tool == "zipfile":
        return f"{q(sys.executable)} {q(os.path.join(HERE, 'peer_zipfile.py'))} {q(files['comment'])} {q(pattern)}"
    if tool == "zip":
        # zip -z takes the comment on standard input, a line at a time: it gets LF line ends.
        if batch:
            script = 'for f in "$0"/*.zip; do zip -qz "$f" < "$1" || exit 1; done'
        else:
            script = 'exec zip -qz "$0" < "$1"'
        return f"sh -c {q(script)} {q(target)} {q(files['comment_lf'])}"
    if tool == "ziptool":
        if batch:
            script = ('c=$(cat "$1"; printf x); c=${c%x}; '
                      'for f in "$0"/*.zip; do ziptool "$f" set_archive_comment "$c" || exit 1; done')
            return f"sh -c {q(script)} {q(target)} {q(files['comment'])}"
        return f"ziptool {q(target)} set_archive_comment {q(files['comment_text'])}"
    raise ValueError(tool)


def restore(target, programs, files, name, sets):
    """Puts the comment stored before back, untimed, so that the timed run really changes it (a
    tool may skip an archive whose comment is already the one asked for). The fresh batch is copied
    anew instead, and synced, so that no timed run pays for the copy's writes."""
    q = shlex.quote
    if name == "batch-fresh":
        script = 'rm -rf "$1" && cp -r "$0" "$1" && sync -f "$1"'
        return f"sh -c {q(script)} {q(sets[name][1])} {q(target)}"
    pattern = os.path.join(target, "*.zip") if os.path.isdir(target) else target
    old = files[OLD_OF.get(name, "old")]
    return f"{shlex.quote(programs['floor'])} {shlex.quote(old)} {shlex.quote(pattern)}"


def run_hyperfine(cmds, prepares, json_path, size, log_file):
    runs = ["--min-runs", "10", "--max-runs", "300", "--warmup", "5"] if size == "full" else \
           ["--runs", "3", "--warmup", "1"]
    prepare = [arg for cmd in prepares for arg in ("--prepare", cmd)]
    args = ["hyperfine", "-N", "--style", "basic", *runs, *prepare, "--export-json", json_path, *cmds]
    with open(log_file, "a") as out:
        subprocess.run(args, check=True, stdout=out, stderr=subprocess.STDOUT)
    with open(json_path) as f:
        return [result["median"] for result in json.load(f)["results"]]


def peak_kib(argv):
    """Maximum resident set size of one run, from /usr/bin/time -v."""
    proc = subprocess.run(["/usr/bin/time", "-v", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=True)
    for line in proc.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise RuntimeError("no peak memory in /usr/bin/time output")


def syscalls(argv, out_path):
    """System calls of one run, by name, from strace -c -f."""
    subprocess.run(["strace", "-f", "-c", "-o", out_path, *argv], stdout=subprocess.DEVNULL, check=True)
    counts = {}
    with open(out_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
    return counts


# ---- checks ---------------------------------------------------------------------------------------

def check_archive(path, tool, expected):
    """unzip -t, Python's testzip, and the comment each tool was asked to write."""
    problems = []
    proc = subprocess.run(["unzip", "-tqq", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if proc.returncode != 0:
        problems.append(f"unzip -t: {proc.stdout.decode(errors='replace').strip()[:200]}")
    try:
        with zipfile.ZipFile(path) as archive:
            bad = archive.testzip()
            if bad is not None:
                problems.append(f"testzip: bad entry {bad}")
            comment = archive.comment
            if tool == "zip":  # zip -z drops the last line end
                comment, wanted = comment.rstrip(b"\r\n"), expected.rstrip(b"\r\n")
            else:
                wanted = expected
            if comment != wanted:
                problems.append(f"comment {comment[:60]!r} is not {wanted[:60]!r}")
    except zipfile.BadZipFile as error:
        problems.append(f"zipfile: {error}")
    return [f"{path}: {p}" for p in problems]


def check_all(targets, expected):
    jobs = [(path, tool) for (tool, _), target in targets.items() for path in archives_of(target)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda job: check_archive(job[0], job[1], expected), jobs)
    problems = [p for result in results for p in result]
    return len(jobs), problems


# ---- the run --------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", choices=["full", "tiny"], default="full")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-run"),
                        help="where the sets and the copies go (default: build/bench-run)")
    parser.add_argument("--rounds", type=int, help="hyperfine calls per set (default: 3 full, 1 tiny)")
    parser.add_argument("--out", help="also write the tables to this file")
    parser.add_argument("--strace", action="store_true", help="count the system calls of one run on each set")
    parser.add_argument("--sets", default="big,tiny,mid,batch,zip64,batch10k,big-grow,big-shrink,batch-grow,"
                        "batch-shrink,batch-fresh,batch-same",
                        help="which timed sets, comma-separated")
    args = parser.parse_args()
    rounds = args.rounds or (3 if args.size == "full" else 1)
    work = os.path.abspath(args.work)
    shutil.rmtree(os.path.join(work, "runs"), ignore_errors=True)
    os.makedirs(work, exist_ok=True)

    ensure_tools(args.strace)
    quorvane, floor = build(os.path.join(ROOT, "build", "bench"))
    programs = {"quorvane": quorvane, "floor": floor}

    # The comment Quorvane makes of the banner, for the floor and the peers to write.
    files = {"banner": os.path.join(work, "banner.txt"), "comment": os.path.join(work, "comment.bin"),
             "comment_lf": os.path.join(work, "comment-lf.txt"), "old": os.path.join(work, "old.bin"),
             "old_short": os.path.join(work, "old-short.bin"), "old_long": os.path.join(work, "old-long.bin")}
    with open(files["banner"], "wb") as f:
        f.write(BANNER)
    sample = os.path.join(work, "sample.zip")
    write_archive(sample, [("a.txt", b"a\n")])
    subprocess.run([quorvane, sample, files["banner"]], check=True, stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(sample) as archive:
        expected = archive.comment
    with open(files["comment"], "wb") as f:
        f.write(expected)
    with open(files["comment_lf"], "wb") as f:
        f.write(expected.replace(b"\r\n", b"\n"))
    files["comment_text"] = expected.decode("ascii")
    # The comment stored before: as long as the new one, other bytes (letter case swapped).
    old = expected.swapcase()
    with open(files["old"], "wb") as f:
        f.write(old)
    with open(files["old_short"], "wb") as f:
        f.write(old[:16])
    with open(files["old_long"], "wb") as f:
        f.write(old * 3)

    log(f"making the {args.size} archive sets in {work}")
    sets = make_sets(work, args.size, old)

    # zip64: a fact, not a timing. The walk cannot step over the zip64 end record; without
    # --from-end Quorvane must still stamp the archive, where the search from the end finds it.
    zip64 = os.path.join(work, "zip64-quorvane.zip")
    shutil.copyfile(sets["zip64"][1], zip64)
    out = subprocess.run([quorvane, zip64, files["banner"]], stdout=subprocess.PIPE, check=True).stdout
    said = out.decode().strip().splitlines()[-1].split(',  ')[-1].strip()
    zip64_fact = f"{sets['zip64'][0]}: Quorvane without --from-end says \"{said}\"."
    problems = [] if said == "Updating" else [zip64_fact]
    problems += check_archive(zip64, "quorvane", expected)

    chosen = [name for name in args.sets.split(",") if name]
    targets = {}
    for name in chosen:
        for tool in tools_of(name):
            folder = os.path.join(work, "runs", tool)
            os.makedirs(folder, exist_ok=True)
            target = os.path.join(folder, name if name.startswith("batch") else name + ".zip")
            copy_set(sets[name][1], target)
            targets[(tool, name)] = target

    medians, ratios, against = {}, {}, {}
    hyperfine_log = os.path.join(work, "hyperfine.log")
    open(hyperfine_log, "w").close()
    for name in chosen:
        for r in range(rounds):
            order = tools_of(name) if r % 2 == 0 else tools_of(name)[::-1]
            log(f"timing {sets[name][0]}: round {r + 1} of {rounds}")
            cmds = [commands(tool, targets[(tool, name)], programs, files) for tool in order]
            prepares = [restore(targets[(tool, name)], programs, files, name, sets) for tool in order]
            times = dict(zip(order, run_hyperfine(cmds, prepares, os.path.join(work, f"{name}-{r}.json"),
                                                  args.size, hyperfine_log)))
            for tool in tools_of(name):
                medians.setdefault((tool, name), []).append(times[tool])
                ratios.setdefault((tool, name), []).append(times[tool] / times["floor"])
                for floor in FLOORS:
                    if floor in times:
                        against.setdefault((tool, name, floor), []).append(times[tool] / times[floor])

    peaks, calls = {}, {}
    for name in chosen:
        for tool in [t for t in ("quorvane", "from-end", "floor") if t in tools_of(name)]:
            argv = shlex.split(commands(tool, targets[(tool, name)], programs, files))
            before = shlex.split(restore(targets[(tool, name)], programs, files, name, sets))
            subprocess.run(before, check=True)
            peaks[(tool, name)] = peak_kib(argv)
            if args.strace:
                subprocess.run(before, check=True)
                calls[(tool, name)] = syscalls(argv, os.path.join(work, f"strace-{tool}-{name}.txt"))

    log("checking every archive with unzip -t and Python's testzip")
    checked, found = check_all(targets, expected)
    problems += found

    table = tables(chosen, sets, medians, ratios, against, peaks, calls, rounds, args.size)
    table += f"\n{zip64_fact}\n\nArchives checked afterwards: {checked + 1}, problems: {len(problems)}.\n"
    print("\n" + table)
    if args.out:
        with open(args.out, "w") as f:
            f.write(table)
    for problem in problems:
        print("PROBLEM:", problem, file=sys.stderr)
    return 1 if problems else 0


def tools_of(name):
    return SET_TOOLS.get(name, TOOLS)


def tables(chosen, sets, medians, ratios, against, peaks, calls, rounds, size):
    med = lambda key: statistics.median(medians[key])
    rat = lambda key: statistics.median(ratios[key])
    cell = lambda text, tool, name: text if tool in tools_of(name) else "-"
    ours = ["quorvane", "from-end", "floor"]
    lines = [f"Whole-process medians, warm cache, {rounds} round(s) per set"
             + (" (tiny sizes: these figures say nothing)" if size == "tiny" else "") + ".", "",
             "Ratio to the floor (lower is better):", "",
             "| archive set | " + " | ".join(TOOL_TITLES[t] for t in TOOLS[1:]) + " |",
             "|---|" + "---|" * (len(TOOLS) - 1)]
    for name in chosen:
        lines.append(f"| {sets[name][0]} | " + " | ".join(
            cell(f"{rat((t, name)):.2f}" + "x" if (t, name) in ratios else "", t, name) for t in TOOLS[1:]) + " |")
    lines += ["", "Quorvane's ratios in each round, lowest to highest:", ""]
    for name in chosen:
        spread = [f"{TOOL_TITLES[t]} " + ", ".join(f"{r:.2f}" for r in sorted(ratios[(t, name)]))
                  for t in ("quorvane", "from-end") if t in tools_of(name)]
        lines.append(f"- {sets[name][0]}: " + "; ".join(spread))
    for name in [n for n in chosen if len([t for t in tools_of(n) if t in FLOORS]) > 1]:
        floors = [f for f in FLOORS if f in tools_of(name)]
        lines += ["", f"{sets[name][0]}: ratio to each floor (lower is better):", "",
                  "| | " + " | ".join(FLOOR_TITLES[f] for f in floors) + " |", "|---|" + "---|" * len(floors)]
        for tool in [t for t in ("quorvane", "from-end") + tuple(floors) if t in tools_of(name)]:
            lines.append(f"| {TOOL_TITLES[tool]} | " + " | ".join(
                f"{statistics.median(against[(tool, name, f)]):.2f}x" for f in floors) + " |")
    lines += ["", "Median wall time of one run (per archive, for a batch), and peak memory (maximum resident "
              "set size):", "",
              "| archive set | " + " | ".join(TOOL_TITLES[t] for t in TOOLS) + " | " +
              " | ".join(f"{TOOL_TITLES[t]} peak" for t in ours) + " |",
              "|---|" + "---|" * (len(TOOLS) + len(ours))]
    for name in chosen:
        count = len(archives_of(sets[name][1]))
        each = lambda t: ms(med((t, name))) + (f" ({med((t, name)) / count * 1e6:.1f} us each)" if count > 1 else "")
        lines.append(f"| {sets[name][0]} | " + " | ".join(cell(each(t) if t in tools_of(name) else "", t, name)
                                                        for t in TOOLS) + " | " +
                     " | ".join(cell(f"{peaks[(t, name)] / 1024:.1f} MiB" if (t, name) in peaks else "", t, name)
                                for t in ours) + " |")
    if calls:
        lines += ["", "System calls of one run (strace -c -f):", "",
                  "| archive set | " + " | ".join(TOOL_TITLES[t] for t in ours) + " |", "|---|---|---|---|"]
        for name in chosen:
            lines.append(f"| {sets[name][0]} | " + " | ".join(
                cell(calls_text(calls[(t, name)]) if (t, name) in calls else "", t, name) for t in ours) + " |")
    return "\n".join(lines) + "\n"


def ms(seconds):
    return f"{seconds * 1000:.2f} ms" if seconds < 1 else f"{seconds:.2f} s"


def calls_text(counts):
    total = sum(counts.values())
    top = ", ".join(f"{name} {n}" for name, n in sorted(counts.items(), key=lambda kv: -kv[1])[:6])
    return f"{total:,} ({top})"


if __name__ == "__main__":
    sys.exit(main())
