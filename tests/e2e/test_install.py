"""The installed tree and the Debian package hold what a user gets, and the installed program works."""
import glob
import gzip
import re
import os
import shutil
import stat
import subprocess
import unittest

from harness import SIGNATURE, SOURCE, TempDirTest, needs, run, zip_comment

RELEASE_BUILD = os.path.join(SOURCE, "build", "release")
FILES = ["bin/quorvane", "share/man/man1/quorvane.1.gz", "share/bash-completion/completions/quorvane",
         "share/doc/quorvane/copyright", "share/doc/quorvane/changelog.gz"]


class Installed(TempDirTest):
    def stamp_demo(self, binary):
        shutil.copy(os.path.join(SOURCE, "demo", "demo.zip"), self.path("demo.zip"))
        code, out = run([binary, self.path("demo.zip"), os.path.join(SOURCE, "demo", "banner.txt")])
        self.assertEqual(code, 0, out)
        self.assertIn(b"Updating", out)
        comment = zip_comment(self.path("demo.zip"))
        self.assertTrue(comment.startswith(SIGNATURE))
        # The demo's box is square: every row of it as wide as its corners.
        rows = comment[len(SIGNATURE):].split(b"\r\n")[:-1]
        self.assertEqual({len(row) for row in rows}, {len(rows[0])}, rows)
        self.assertEqual(run(["unzip", "-tqq", self.path("demo.zip")])[0], 0)

    def test_cmake_install_tree(self):
        prefix = self.path("prefix")
        code, out = run(["cmake", "--install", RELEASE_BUILD, "--prefix", prefix])
        self.assertEqual(code, 0, out)
        for name in FILES:
            self.assertTrue(os.path.isfile(os.path.join(prefix, name)), name)
        self.assertTrue(os.stat(os.path.join(prefix, "bin/quorvane")).st_mode & stat.S_IXUSR)
        self.stamp_demo(os.path.join(prefix, "bin/quorvane"))

    def test_manual_page_renders_without_warnings(self):
        page = os.path.join(SOURCE, "man", "quorvane.1")
        code, out = run(["groff", "-ww", "-z", "-man", page])
        self.assertEqual((code, out), (0, b""))
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0")
        proc = subprocess.run(["man", "-l", page], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, b"")
        text = re.sub(".\x08", "", proc.stdout.decode())  # no overstrike for bold and underline
        for heading in ("SYNOPSIS", "COMMENT FORMAT", "EXIT STATUS", "EXAMPLES", "Draw mode", "The banner file"):
            self.assertIn(heading, text)

    @needs("cpack", "dpkg-deb")
    def test_debian_package(self):
        out_dir = self.path("package")
        code, out = run(["cpack", "--config", os.path.join(RELEASE_BUILD, "CPackConfig.cmake"), "-B", out_dir],
                        cwd=self.dir, timeout=300)
        self.assertEqual(code, 0, out)
        debs = glob.glob(os.path.join(out_dir, "quorvane_*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out_dir))
        # Exactly the files a user gets, and the folders that hold them.
        listing = run(["dpkg-deb", "-c", debs[0]])[1].decode().splitlines()
        files = sorted(line.split()[-1] for line in listing if not line.startswith("d"))
        self.assertEqual(files, sorted("./usr/" + name for name in FILES))
        fields = run(["dpkg-deb", "-f", debs[0], "Package", "Architecture", "Depends", "Recommends"])[1].decode()
        self.assertIn("Package: quorvane", fields)
        arch = run(["dpkg", "--print-architecture"])[1].decode().strip()
        self.assertIn("Architecture: %s\n" % arch, fields)
        self.assertRegex(fields, r"Depends: libc6 \(>= [0-9.]+\)")
        self.assertIn("Recommends: bash-completion", fields)
        # The long description reaches apt as written: one space in front of each line.
        description = run(["dpkg-deb", "-f", debs[0], "Description"])[1].decode().split("\n")
        self.assertTrue(all(line.startswith(" ") and not line.startswith("  ") for line in description[1:] if line),
                        description)
        # The manual page is the one in the tree, compressed.
        page = subprocess.run(["dpkg-deb", "--fsys-tarfile", debs[0]], stdout=subprocess.PIPE, check=True).stdout
        man = subprocess.run(["tar", "-xOf", "-", "./usr/share/man/man1/quorvane.1.gz"], input=page,
                             stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(SOURCE, "man", "quorvane.1"), "rb") as f:
            self.assertEqual(gzip.decompress(man), f.read())
        root = self.path("root")
        self.assertEqual(run(["dpkg-deb", "-x", debs[0], root])[0], 0)
        self.stamp_demo(os.path.join(root, "usr/bin/quorvane"))

    @needs("cpack", "lintian")
    def test_lintian_finds_no_error_and_no_warning(self):
        out_dir = self.path("package")
        code, out = run(["cpack", "--config", os.path.join(RELEASE_BUILD, "CPackConfig.cmake"), "-B", out_dir],
                        cwd=self.dir, timeout=300)
        self.assertEqual(code, 0, out)
        deb = glob.glob(os.path.join(out_dir, "quorvane_*.deb"))[0]
        code, out = run(["lintian", "--no-tag-display-limit", deb], timeout=300)
        tags = [line for line in out.decode().splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(code, 0, out)

    def test_bash_completion(self):
        for name in ("b.ZIP", "a.zip", "notes.txt", "c.tar"):
            open(self.path(name), "w").close()
        os.mkdir(self.path("sub"))
        script = ('source "$0"; complete -p quorvane >/dev/null || exit 3; '
                  'COMP_WORDS=(quorvane ""); COMP_CWORD=1; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane a.zip ""); COMP_CWORD=2; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane c); COMP_CWORD=1; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane --f); COMP_CWORD=1; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -); COMP_CWORD=1; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -q --from-end ""); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -- a.zip ""); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane a.zip -); COMP_CWORD=2; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -q -b ""); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -b notes.txt -- a.zip ""); COMP_CWORD=5; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane --banner = n); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane --banner=notes.txt a.zip ""); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane --b); COMP_CWORD=1; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane -qp a.zip ""); COMP_CWORD=3; _quorvane; echo "${COMPREPLY[*]}"; '
                  'COMP_WORDS=(quorvane --print -- b.ZIP ""); COMP_CWORD=4; _quorvane; echo "${COMPREPLY[*]}"')
        code, out = run(["bash", "-c", script, os.path.join(SOURCE, "completion", "quorvane")], cwd=self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.decode().split("\n")[:15], [
            "a.zip b.ZIP sub",  # archives first, then folders
            "notes.txt sub",    # banner text files second
            "c.tar",            # anything when nothing fits
            "--from-end",       # options in front of the parameters
            "--banner= --check --from-end --print --quiet --trim --utf-8 --help --version -b -p -q -h -V --",
            "a.zip b.ZIP sub",  # behind the options, the archive
            "notes.txt sub",    # behind "--" and the archive, the banner
            "",                 # behind a parameter "-" is no option
            "notes.txt sub",    # behind -b, its banner file
            "a.zip b.ZIP sub",  # behind -b FILE, every parameter is an archive
            "notes.txt",        # --banner=FILE as bash splits it
            "a.zip b.ZIP sub",
            "--banner=",
            "a.zip b.ZIP sub",  # behind -p, every parameter is an archive
            "a.zip b.ZIP sub",
        ])


if __name__ == "__main__":
    unittest.main()
