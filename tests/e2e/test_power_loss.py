"""Power loss in the middle of a write: the program's calls on the archive are recorded with strace,
and every state the disk may hold after a crash is built from them and given to real readers.

The model of the disk: a barrier (fdatasync) puts everything written before it on the disk. Between
two barriers, any of the 4 KiB pages written meanwhile may or may not have reached the disk, each
with any content it had since the last barrier, and so may the file's size (any size it had since
the last barrier); bytes the size covers but no page brought are zeros. The crash may come after
any number of the recorded calls."""
import itertools
import os
import re
import shutil
import struct
import subprocess
import unittest
import zipfile

from harness import PATIENCE, QUORVANE, SIGNATURE, TempDirTest, have, needs, read_bytes, run, write

PAGE = 4096
CALL = re.compile(r'^\d+ +(openat|pwrite64|fdatasync|ftruncate|close)\((.*)\) += (-?\d+)')
HEX = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


UNFINISHED = re.compile(r'^(\d+) +fdatasync\((\d+) <unfinished \.\.\.>')
RESUMED = re.compile(r'^(\d+) +<\.\.\. fdatasync resumed>\) += (-?\d+)')
RING = re.compile(r'^\d+ +io_uring_(setup|enter)\(')


def record_group(archives, banner, ring=False, output=None):
    """The program's calls on each archive of one group (-b over all of them), each archive's in
    order, as record_writes gives them; and the kinds of all of them in the order made, with the
    ring's calls as "ring". Without ring the system is made to refuse the kernel's ring, so that the
    pool's threads make the barriers as fdatasync calls that strace shows; a barrier counts where
    its call returns. output: a file standard output goes to instead of the test (the run may then
    fail)."""
    log = archives[0] + ".strace"
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    command = ["strace", "-f", "-qq", "-xx", "-s", "1000000", "-o", log,
               "-e", "trace=openat,pwrite64,fdatasync,ftruncate,close,io_uring_setup,io_uring_enter"]
    if not ring:
        command += ["-e", "inject=io_uring_setup:error=ENOSYS"]
    # -q with an output of its own: the group's lines are the first the run writes there.
    command += [QUORVANE] + (["-q"] if output else []) + ["-b", banner, "--"] + archives
    if output is None:
        code, out = run(command, env=env)
        assert code == 0, out
    else:
        with open(output, "wb") as target:
            out = subprocess.run(command, env=env, stdout=target, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                 timeout=PATIENCE).stderr
    names = {os.fsencode(path): path for path in archives}
    calls = {path: [] for path in archives}
    order, fds, waiting = [], {}, {}

    def add(fd, call):
        if fd in fds:
            calls[fds[fd]].append(call)
            order.append((fds[fd], call[0]))

    with open(log) as f:
        for line in f:
            if RING.match(line):
                order.append((None, "ring"))
                continue
            unfinished = UNFINISHED.match(line)
            if unfinished:
                waiting[unfinished.group(1)] = int(unfinished.group(2))
                continue
            resumed = RESUMED.match(line)
            if resumed:
                assert int(resumed.group(2)) == 0, line
                add(waiting.pop(resumed.group(1)), ("sync",))
                continue
            found = CALL.match(line)
            if not found:
                continue
            name, args, result = found.group(1), found.group(2), int(found.group(3))
            if name == "openat":
                path = HEX.search(args)
                if path and unhex(path.group(1)) in names and result >= 0:
                    fds[result] = names[unhex(path.group(1))]
                continue
            fd = int(args.split(",")[0])
            if fd not in fds:
                continue
            assert result >= 0, line
            if name == "pwrite64":
                add(fd, ("write", int(args.rsplit(",", 1)[1]), unhex(HEX.search(args).group(1))))
            elif name == "fdatasync":
                add(fd, ("sync",))
            elif name == "ftruncate":
                add(fd, ("cut", int(args.split(",")[1])))
            elif name == "close":
                del fds[fd]
    os.remove(log)
    return calls, order, out


def record_writes(archive, banner):
    """The program's writes, barriers and cuts on the archive, in order, from one run under strace:
    ("write", offset, bytes), ("sync",), ("cut", size). One archive is a group of one."""
    calls, _, out = record_group([archive], banner, ring=True)
    return calls[archive], out


def apply(state, call):
    """The page cache after one more call: (bytes, size)."""
    data, size = state
    if call[0] == "write":
        _, offset, chunk = call
        data = bytearray(data)
        if len(data) < offset + len(chunk):
            data.extend(bytes(offset + len(chunk) - len(data)))
        data[offset:offset + len(chunk)] = chunk
        return bytes(data), max(size, offset + len(chunk))
    if call[0] == "cut":
        return data[:call[1]], call[1]
    return state


def page(data, number):
    piece = data[number * PAGE:(number + 1) * PAGE]
    return piece + bytes(PAGE - len(piece))


def crash_states(original, calls):
    """Every file a crash may leave, after every prefix of the calls (a set of bytes)."""
    results = set()
    for issued in range(len(calls) + 1):
        prefix = calls[:issued]
        barrier = max([i for i, call in enumerate(prefix) if call[0] == "sync"], default=-1)
        durable = (original, len(original))
        for call in prefix[:barrier + 1]:
            durable = apply(durable, call)
        states = [durable]
        for call in prefix[barrier + 1:]:
            states.append(apply(states[-1], call))
        dirty = sorted({n for call in prefix[barrier + 1:] if call[0] == "write"
                        for n in range(call[1] // PAGE, (call[1] + len(call[2]) - 1) // PAGE + 1)})
        sizes = sorted({size for _, size in states})
        # Each dirtied page with any of the contents it had in this epoch, and any of the sizes.
        choices = [sorted({page(data, n) for data, _ in states}) for n in dirty]
        for contents in itertools.product(*choices):
            disk = bytearray(durable[0][:durable[1]])
            for n, content in zip(dirty, contents):
                end = (n + 1) * PAGE
                if len(disk) < end:
                    disk.extend(bytes(end - len(disk)))
                disk[n * PAGE:end] = content
            for size in sizes:
                cut = bytes(disk[:size])
                results.add(cut + bytes(size - len(cut)))
    return results


def end_record_fits(data):
    """The last end record's comment length claims no more than the file holds."""
    at = data.rfind(b"PK\x05\x06")
    if at < 0 or at + 22 > len(data):
        return False
    (length,) = struct.unpack_from("<H", data, at + 20)
    return at + 22 + length <= len(data)


def rejected_by(path):
    """The readers that reject the archive: unzip -t (without -qq, which would skip the comment),
    Python's zipfile, 7-Zip."""
    rejected = []
    if run(["unzip", "-t", path])[0] != 0:
        rejected.append("unzip")
    try:
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None:
                rejected.append("zipfile")
    except Exception:
        rejected.append("zipfile")
    if have("7zz") and run(["7zz", "t", "-p-", path])[0] != 0:
        rejected.append("7zz")
    return rejected


def archive_with_field_at(path, field, comment):
    """A stored archive made by zipfile whose comment-length field lies at the position given:
    the entry's data makes up the difference."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("a.txt", b"")
        archive.comment = comment
    missing = field - (os.path.getsize(path) - len(comment) - 2)
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("a.txt", b"d" * missing)
        archive.comment = comment
    with open(path, "rb") as f:
        data = f.read()
    assert struct.unpack_from("<H", data, field)[0] == len(comment) and data[field - 20:field - 16] == b"PK\x05\x06"
    return path


@needs("strace", "unzip")
class CrashTable(TempDirTest):
    BANNER = b"".join(b"Line %d of the new banner\r\n" % i for i in range(1, 9))  # 35 + 216 bytes

    def setUp(self):
        super().setUp()
        write(self.path("banner.txt"), self.BANNER)
        self.new = SIGNATURE + self.BANNER

    def crash_table(self, what, comment, field):
        """Records the run on the archive, builds every crash state and has the readers check each;
        returns the recorded calls' kinds."""
        archive = archive_with_field_at(self.path("a.zip"), field, comment)
        original = read_bytes(archive)
        self.assertEqual(rejected_by(archive), [], what)
        calls, out = record_writes(archive, self.path("banner.txt"))
        self.assertIn(b"Updating", out, what)
        self.assertEqual(zipfile.ZipFile(archive).comment, self.new, what)
        states = crash_states(original, calls)
        self.assertIn(read_bytes(archive), states, what + ": the model holds the end of the run")
        self.assertIn(original, states, what)
        bad = []
        for number, state in enumerate(sorted(states)):
            probe = write(self.path("state.zip"), state)
            rejected = rejected_by(probe)
            if rejected or not end_record_fits(state):
                bad.append("state %d (%d bytes): %s%s" % (number, len(state), ", ".join(rejected),
                                                          "" if end_record_fits(state) else " length past the end"))
        print("\n%s: %d calls (%s), %d states after a crash, %d rejected" % (
            what, len(calls), " ".join(call[0] for call in calls), len(states), len(bad)))
        self.assertEqual(bad, [], what)
        return calls, original

    def assert_the_barrier_is_needed(self, what, calls, original):
        """The same writes without the barrier: some state after a crash has a length that claims
        more than the file holds, and unzip rejects it. The table can tell a missing barrier."""
        unordered = crash_states(original, [call for call in calls if call[0] != "sync"])
        probe = self.path("unordered.zip")
        rejected = 0
        for state in unordered:
            if end_record_fits(state):
                continue
            write(probe, state)
            rejected += run(["unzip", "-t", probe])[0] != 0
        print("%s without the barrier: %d states, %d rejected by unzip" % (what, len(unordered), rejected))
        self.assertGreater(rejected, 0, what)

    # The comment field just before a page boundary, so that the length, the comment and what grows
    # the file lie on different pages.
    FIELD = 2 * PAGE - 6

    def test_a_growing_comment(self):
        calls, original = self.crash_table("growing", b"old", self.FIELD)
        self.assertEqual([call[0] for call in calls], ["write", "sync", "write", "write"])
        self.assert_the_barrier_is_needed("growing", calls, original)

    def test_a_growing_comment_written_in_place_across_pages(self):
        # The old comment crosses the page boundary: the bytes written in place, and the length,
        # lie on two pages that may reach the disk in either order.
        calls, original = self.crash_table("growing across pages", b"o" * 200, self.FIELD)
        self.assertEqual([call[0] for call in calls], ["write", "sync", "write", "write"])
        self.assert_the_barrier_is_needed("growing across pages", calls, original)

    def test_a_shrinking_comment(self):
        old = b"o" * (PAGE + 500)
        calls, original = self.crash_table("shrinking", old, self.FIELD)
        self.assertEqual([call[0] for call in calls], ["write", "write", "sync", "cut"])
        self.assert_the_barrier_is_needed("shrinking", calls, original)

    # The archives of a group: one whose comment grows, one whose comment shrinks, one of the same
    # length, each with its fields on either side of a page boundary.
    OLDS = {"growing": b"old", "shrinking": b"o" * (PAGE + 500), "same size": b"s" * len(SIGNATURE + BANNER)}
    KINDS = {"growing": ["write", "sync", "write", "write"], "shrinking": ["write", "write", "sync", "cut"],
             "same size": ["write", "write"]}

    def group_table(self, whats):
        """One run over a group of the archives named: every state a crash may leave after every
        prefix of the group's calls, with every order of the pages between the barriers. A file's
        pages reach the disk by its own barriers only, so the group's states after a prefix are every
        combination of each file's states after its part of the prefix; each archive is judged by the
        readers in each state it has in any of them."""
        paths, originals = [], {}
        for what in whats:
            path = archive_with_field_at(self.path(what.replace(" ", "-") + ".zip"), self.FIELD, self.OLDS[what])
            paths.append(path)
            originals[path] = read_bytes(path)
            self.assertEqual(rejected_by(path), [], what)
        calls, order, out = record_group(paths, self.path("banner.txt"))
        self.assertEqual(out.count(b"Updating"), len(whats), out)
        prefixes = [{path: 0 for path in paths}]
        for path, _ in order:
            if path is not None:
                prefixes.append(dict(prefixes[-1], **{path: prefixes[-1][path] + 1}))
        group_states, file_states = set(), {path: {} for path in paths}
        for prefix in prefixes:
            each = []
            for path in paths:
                key = prefix[path]
                if key not in file_states[path]:
                    file_states[path][key] = crash_states(originals[path], calls[path][:key])
                each.append(sorted(file_states[path][key]))
            group_states.update(itertools.product(*each))
        bad, judged = [], 0
        for path, what in zip(paths, whats):
            self.assertEqual([call[0] for call in calls[path]], self.KINDS[what], what)
            if what != "same size":
                self.assert_the_barrier_is_needed("%s in the group" % what, calls[path], originals[path])
            self.assertEqual(zipfile.ZipFile(path).comment, self.new, what)
            for state in sorted(set().union(*file_states[path].values())):
                judged += 1
                rejected = rejected_by(write(self.path("state.zip"), state))
                if rejected or not end_record_fits(state):
                    bad.append("%s, %d bytes: %s%s" % (what, len(state), ", ".join(rejected),
                                                       "" if end_record_fits(state) else " length past the end"))
        print("\ngroup of %s: %d calls, %d states of the group after a crash, %d states of its archives, %d rejected"
              % (", ".join(whats), len(order), len(group_states), judged, len(bad)))
        self.assertEqual(bad, [], whats)
        return order

    def test_groups_of_two_and_three(self):
        for whats in (["growing", "shrinking"], ["growing", "same size"], ["shrinking", "same size"],
                      ["growing", "shrinking", "same size"]):
            order = self.group_table(whats)
            # One barrier over the group: every grown byte is written before any barrier returns,
            # and no length before the barrier of the file whose comment grows.
            kinds = [kind for _, kind in order]
            if "growing" in whats:
                first_sync = kinds.index("sync")
                self.assertEqual([kind for kind in kinds[:first_sync]], ["write"], whats)
            if "shrinking" in whats:
                last_sync = len(kinds) - 1 - kinds[::-1].index("sync")
                self.assertEqual(set(kinds[last_sync + 1:]), {"cut"}, whats)

    def test_a_group_through_the_kernels_ring(self):
        # Where the kernel has the ring, the barrier of a group is one submission to it: no
        # fdatasync of its own, and every length is written after it.
        paths = [archive_with_field_at(self.path(name), self.FIELD, b"old") for name in ("a.zip", "b.zip", "c.zip")]
        calls, order, out = record_group(paths, self.path("banner.txt"), ring=True)
        self.assertEqual(out.count(b"Updating"), 3, out)
        for path in paths:
            self.assertEqual(zipfile.ZipFile(path).comment, self.new)
            self.assertEqual(rejected_by(path), [])
        kinds = [kind for _, kind in order]
        if "sync" in kinds:
            self.skipTest("the kernel refuses the ring here: the pool made the barrier")
        ring = kinds.index("ring")
        self.assertEqual(kinds[:ring], ["write"] * 3)
        self.assertEqual(set(kinds[ring:]), {"ring", "write"})

    def test_an_archive_put_back_after_its_cut(self):
        # Standard output fails at the first archive's line, which goes out with its report (the
        # lines of a file or a pipe otherwise wait for the group's end): the archive behind it in
        # the group, written and cut already, is put back as if the run had never come to it.
        # Putting the old comment back grows the file again: a barrier stands between those bytes
        # and the length.
        first = write(self.path("first.zip"), b"no archive\n")
        second = archive_with_field_at(self.path("second.zip"), self.FIELD, self.OLDS["shrinking"])
        original = read_bytes(second)
        calls, _, err = record_group([first, second], self.path("banner.txt"), output="/dev/full")
        self.assertIn(b"standard output: No space left on device", err)
        self.assertEqual(read_bytes(second), original, "put back")
        kinds = [call[0] for call in calls[second]]
        self.assertEqual(kinds[:4], self.KINDS["shrinking"], "written whole first")
        states = crash_states(original, calls[second])
        bad = []
        for state in sorted(states):
            rejected = rejected_by(write(self.path("state.zip"), state))
            if rejected or not end_record_fits(state):
                bad.append("%d bytes: %s%s" % (len(state), ", ".join(rejected),
                                               "" if end_record_fits(state) else " length past the end"))
        print("\nput back after the cut: %d calls, %d states after a crash, %d rejected" % (
            len(calls[second]), len(states), len(bad)))
        self.assertEqual(bad, [])
        self.assertEqual(kinds[4:], ["write", "sync", "write", "write", "sync"], "then put back")
        self.assert_the_barrier_is_needed("put back after the cut", calls[second], original)

    def test_a_comment_of_the_same_size(self):
        calls, _ = self.crash_table("same size", b"s" * len(SIGNATURE + self.BANNER), self.FIELD)
        self.assertEqual([call[0] for call in calls], ["write", "write"])


if __name__ == "__main__":
    unittest.main()
