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
import unittest
import zipfile

from harness import QUORVANE, SIGNATURE, TempDirTest, have, needs, read_bytes, run, write

PAGE = 4096
CALL = re.compile(r'^\d+ +(openat|pwrite64|fdatasync|ftruncate|close)\((.*)\) += (-?\d+)')
HEX = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def record_writes(archive, banner):
    """The program's writes, barriers and cuts on the archive, in order, from one run under strace:
    ("write", offset, bytes), ("sync",), ("cut", size)."""
    log = archive + ".strace"
    # The leak checker of the sanitized build cannot work under ptrace.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    code, out = run(["strace", "-f", "-qq", "-xx", "-s", "1000000", "-o", log,
                     "-e", "trace=openat,pwrite64,fdatasync,ftruncate,close", QUORVANE, archive, banner], env=env)
    assert code == 0, out
    calls, fd = [], None
    with open(log) as f:
        for line in f:
            found = CALL.match(line)
            if not found:
                continue
            name, args, result = found.group(1), found.group(2), int(found.group(3))
            if name == "openat":
                path = HEX.search(args)
                if path and unhex(path.group(1)) == os.fsencode(archive) and result >= 0:
                    fd = result
                continue
            if fd is None or not (args.startswith("%d," % fd) or args == str(fd)):
                continue
            assert result >= 0, line
            if name == "pwrite64":
                data = unhex(HEX.search(args).group(1))
                offset = int(args.rsplit(",", 1)[1])
                calls.append(("write", offset, data))
            elif name == "fdatasync":
                calls.append(("sync",))
            elif name == "ftruncate":
                calls.append(("cut", int(args.split(",")[1])))
            elif name == "close":
                fd = None
    os.remove(log)
    return calls, out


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

    def test_a_comment_of_the_same_size(self):
        calls, _ = self.crash_table("same size", b"s" * len(SIGNATURE + self.BANNER), self.FIELD)
        self.assertEqual([call[0] for call in calls], ["write", "write"])


if __name__ == "__main__":
    unittest.main()
