"""Banner mode as a script meets it: banners from pipes, and what the rewrite does to the archives.
The runs that are only data (messages, exit codes, archives made by real tools) are folders under
tests/cases."""
import os
import signal
import subprocess
import unittest
import zipfile

from harness import (PATIENCE, QUORVANE, SIGNATURE, TempDirTest, have, in_its_banner_read, make_zip, quorvane, read_bytes,
                     readers_accepting, run, wait_until, write, zip_comment)

BANNER = b"First line\r\nSecond line\r\n"
COMMENT = SIGNATURE + BANNER


def end_group(pgid):
    """Ends what is left of a process group (nothing, once all of it has ended)."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class BannerFromAPipe(TempDirTest):
    """The banner file a pipe, as the shell's <(...) makes it."""

    def test_banner_from_a_pipe(self):
        archive = make_zip(self.path("a.zip"))
        proc = subprocess.run(["bash", "-c", 'exec "$0" a.zip <(printf "piped\\r\\n")', QUORVANE], cwd=self.dir, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"piped\r\n")

    def test_linux_text_banner_from_a_pipe(self):
        # LF line ends and UTF-8 as printf writes them; the comment is CR LF and code page 437.
        archive = make_zip(self.path("a.zip"))
        proc = subprocess.run(["bash", "-c", 'exec "$0" a.zip <(printf "one\\ntwo \\xe2\\x94\\x80\\n")', QUORVANE],
                              cwd=self.dir, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"one\r\ntwo \xc4\r\n")
        self.assertEqual(run(["unzip", "-tqq", archive])[0], 0)

    def test_ctrl_c_stops_a_banner_read_that_never_ends(self):
        archive = make_zip(self.path("a.zip"))
        before = read_bytes(archive)
        # The writer that never writes gets a process group of its own with the program, and
        # goes with it: left behind, it would hold the test runner's output open for its 30 s.
        proc = subprocess.Popen(["bash", "-c", 'exec "$0" a.zip <(exec sleep 30 2>/dev/null)', QUORVANE],
                                cwd=self.dir, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_group, proc.pid)
        wait_until(lambda: in_its_banner_read(proc.pid), "the program reading its banner")
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=PATIENCE)
        self.assertEqual(proc.returncode, 255, out)
        self.assertEqual(read_bytes(archive), before)


class InPlaceRewrite(TempDirTest):
    """What the rewrite changes in the file, and that real readers agree afterwards."""

    def stamp(self, archive, banner=BANNER):
        write(self.path("banner.txt"), banner)
        return quorvane(archive, self.path("banner.txt"), cwd=self.dir)

    def test_a_shorter_comment_leaves_no_stale_tail(self):
        archive = make_zip(self.path("a.zip"), comment=b"x" * 300)
        size = os.path.getsize(archive)
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size - 300 + len(COMMENT))
        self.assertIn("unzip", readers_accepting(archive))
        if have("7zz"):
            self.assertNotIn(b"There are data after the end of archive", run(["7zz", "t", archive])[1])
        # The empty comment: 00 00 and nothing after it.
        self.assertEqual(self.stamp(archive, b"")[0], 0)
        with open(archive, "rb") as f:
            data = f.read()
        self.assertEqual(data[-2:], b"\x00\x00")
        self.assertEqual(data[-22:-18], b"PK\x05\x06")

    def test_data_behind_the_comment_keeps_the_file_length(self):
        archive = make_zip(self.path("a.zip"), comment=b"x" * 300)
        with open(archive, "ab") as f:
            f.write(b"TRAILER")
        size = os.path.getsize(archive)
        # The length field now still says 300, and the file holds them; the trailer lies behind.
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size)
        with open(archive, "rb") as f:
            self.assertTrue(f.read().endswith(b"TRAILER"))

    def test_a_longer_comment_grows_the_file(self):
        archive = make_zip(self.path("a.zip"), comment=b"short")
        size = os.path.getsize(archive)
        self.assertEqual(self.stamp(archive)[0], 0)
        self.assertEqual(os.path.getsize(archive), size - 5 + len(COMMENT))

    def test_a_streamed_archive_holding_a_stored_zip_is_stamped_at_its_own_end_record(self):
        inner = self.path("inner.zip")
        make_zip(inner, {"in.txt": b"inner data"}, b"inner comment")
        outer = self.path("outer.zip")
        # Written to a stream, so sizes go into data descriptors and the local header says 0.
        with open(outer, "wb") as raw:
            class Unseekable:
                def write(self, b):
                    return raw.write(b)
                def flush(self):
                    raw.flush()
            with zipfile.ZipFile(Unseekable(), "w") as archive:
                archive.write(inner, "inner.zip")
                archive.writestr("b.txt", b"b")
                archive.comment = b"outer comment"
        # The walk steps into the stored archive and finds a record that closes nothing where it
        # lies; the search from the end finds the outer archive's own.
        accepted = readers_accepting(outer)
        self.assertIn("unzip", accepted)
        code, out = self.stamp(outer)
        self.assertEqual(code, 0, out)
        self.assertIn(b",  Updating  \n", out)
        self.assertLessEqual(accepted, readers_accepting(outer))
        with zipfile.ZipFile(outer) as stamped:
            self.assertEqual(stamped.comment, COMMENT)
            self.assertEqual(stamped.read("inner.zip"), read_bytes(inner))

    def test_a_short_write_fails_and_leaves_a_readable_archive(self):
        archive = make_zip(self.path("a.zip"), {"a.txt": b"a" * 1000}, b"old")
        size = os.path.getsize(archive)
        before = read_bytes(archive)
        accepted = readers_accepting(archive)
        write(self.path("banner.txt"), BANNER * 3)
        # A file-size limit a few bytes beyond the archive: the comment cannot be written whole.
        code, out = run(["prlimit", "--fsize=%d" % (size + 10), QUORVANE,
                         "a.zip", "banner.txt"], cwd=self.dir)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.decode().endswith("Updating  \nUnable to write to file\n"), out)
        self.assertEqual(readers_accepting(archive), accepted)
        # The part that would grow the file goes first, so the archive is left as it was.
        self.assertEqual(read_bytes(archive), before)

    def test_a_comment_longer_than_the_buffer(self):
        archive = make_zip(self.path("a.zip"), comment=b"L" * 5000)
        before = read_bytes(archive)
        code, out = self.stamp(archive)
        self.assertEqual(code, 0, out)  # banner mode does not need the old comment
        self.assertEqual(zip_comment(archive), COMMENT)
        self.assertIn("unzip", readers_accepting(archive))
        self.assertEqual(os.path.getsize(archive), len(before) - 5000 + len(COMMENT))


if __name__ == "__main__":
    unittest.main()
