"""A pattern whose folder exists but cannot be listed: which archives it holds is not known, so the
run ends as an error (status 2, "Unable to read folder" on standard output, the folder and the
system's reason on standard error), never "No match found" with status 1, and nothing is written.
Met as a user does: a folder the run may not read, and a run with no file descriptor left."""
import os
import subprocess
import unittest

from harness import PATIENCE, QUORVANE, SIGNATURE, TempDirTest, make_zip, need, read_bytes, write


class UnreadableFolder(TempDirTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)  # the scratch folder itself is open to the other user below
        os.mkdir(self.path("set"))
        self.archive = make_zip(self.path("set/a.zip"), comment=b"old")
        self.before = read_bytes(self.archive)
        self.banner = write(self.path("banner.txt"), b"Banner\r\n")
        os.chmod(self.banner, 0o644)

    def tearDown(self):
        os.chmod(self.path("set"), 0o755)
        super().tearDown()

    def run_as_given(self, prefix):
        proc = subprocess.run(prefix + [QUORVANE, "-q", "--", "set/*.zip", self.banner], cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=PATIENCE)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def check(self, code, out, err, reason):
        self.assertEqual(code, 2, out + err)
        self.assertEqual(out, "Unable to read folder %s\n" % self.path("set"))
        self.assertEqual(err, "quorvane: set: %s\n" % reason)
        self.assertEqual(read_bytes(self.archive), self.before)

    def test_a_folder_without_read_permission(self):
        os.chmod(self.path("set"), 0o333)  # names can be used, not listed
        if os.geteuid() == 0:
            # The superuser reads every folder: the run is made as nobody, as a user would be.
            need("setpriv")
            os.chmod(self.archive, 0o666)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        else:
            prefix = []
        self.check(*self.run_as_given(prefix), "Permission denied")

    def test_no_descriptor_left_for_the_listing(self):
        need("prlimit")
        # The standard streams, the signal handlers' pipe and the folder itself: the listing's copy
        # of the folder's descriptor is one too many.
        self.check(*self.run_as_given(["prlimit", "--nofile=6:6"]), "Too many open files")

    def test_a_folder_that_does_not_exist_holds_no_match(self):
        proc = subprocess.run([QUORVANE, "-q", "--", "missing/*.zip", self.banner], cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=PATIENCE)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr, b"quorvane: missing/*.zip: No match found\n")


if __name__ == "__main__":
    unittest.main()
