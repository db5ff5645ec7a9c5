"""Banner-mode cases that are only data: each folder under tests/cases is one case, run here as a
test of its own (tests/cases/README.md says what a folder holds and how to add one)."""
import fcntl
import os
import shlex
import shutil
import subprocess
import termios
import threading
import unittest

from harness import QUORVANE, SIGNATURE, SOURCE, TempDirTest, need, read_bytes, readers_accepting, run, zip_comment

CASES = os.path.join(SOURCE, "tests", "cases")
HERE = os.path.dirname(os.path.abspath(__file__))
# The files a case may hold. Any other file is a mistake (a misspelt "stderr" would go unread),
# unless a line of the case's check names it.
KNOWN = {"about", "cmd", "cwd", "setup", "banner.txt", "files", "stdin", "tty", "stdout", "stderr", "exit", "check"}
READERS = {"unzip", "zipfile", "7zz", "ziptool"}
SHOWING = {"unzip", "ziptool"}
MANY = 1000
# The verbs of a check line: how the line goes, the least and most words after the verb, and the
# tools it may name.
VERBS = {
    "unchanged": ("unchanged FILE...", 1, MANY, None),
    "stamped": ("stamped FILE [BANNER]", 1, 2, None),
    "readers": ("readers FILE [READER]...", 1, MANY, READERS),
    "shows": ("shows FILE unzip|ziptool...", 2, MANY, SHOWING),
}
SCRATCH = b"{dir}"
NEEDS_A_TOOL = 77
# Read by bash in front of a case's setup script: the two commands it offers besides the tools.
PRELUDE = r'''
needs() {
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
}
mkzip() { python3 "$E2E/mkzip.py" "$@"; }
'''


def case_file(case, name):
    path = os.path.join(case, name)
    return path if os.path.exists(path) else None


def lines_of(path):
    """The lines of a file without their line ends; the last line end is optional."""
    data = read_bytes(path)
    return data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n") if data else []


def take_the_terminal():
    """In the child: standard input becomes its controlling terminal, as in a login session."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def shown(text):
    return text.decode("utf-8", "backslashreplace")


class Cases(TempDirTest):
    """One test for each folder under tests/cases (added below), named after it."""

    def run_case(self, name):
        case = os.path.join(CASES, name)
        checks = self.read_checks(case)
        self.assert_only_known_files(case, checks)
        for number, words in checks:
            if words[0] in ("readers", "shows"):
                need(*(tool for tool in words[2:] if tool != "zipfile"))
        self.set_up(case)
        # What the checks compare with: the files' bytes and the readers that accept them, before the run.
        before = {"unchanged": {}, "readers": {}}
        for number, words in checks:
            if words[0] == "unchanged":
                before["unchanged"].update((target, read_bytes(self.path(target))) for target in words[1:])
            if words[0] == "readers":
                before["readers"][words[1]] = readers_accepting(self.path(words[1]))
        code, out, err = self.run_program(case)
        self.assertEqual(code, int(read_bytes(os.path.join(case, "exit"))), shown(out + (err or b"")))
        self.assert_output(case, "stdout", out)
        if err is not None:
            self.assert_output(case, "stderr", err)
        self.check(case, checks, before)

    def read_checks(self, case):
        """The check file's lines as words: [(line number, [verb, file, ...])]."""
        path = case_file(case, "check")
        if not path:
            return []
        checks = []
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                words = shlex.split(line, comments=True)
                if not words:
                    continue
                what = "check line %d: %s" % (number, line.strip())
                self.assertIn(words[0], VERBS, what)
                usage, least, most, tools = VERBS[words[0]]
                self.assertTrue(least <= len(words) - 1 <= most, what + ": " + usage)
                self.assertLessEqual(set(words[2:]), tools or set(words[2:]), what + ": " + usage)
                checks.append((number, words))
        return checks

    def assert_only_known_files(self, case, checks):
        named = {words[2] for _, words in checks if words[0] == "stamped" and len(words) == 3}
        unknown = sorted(set(os.listdir(case)) - KNOWN - {name.split("/")[0] for name in named})
        self.assertEqual(unknown, [], "files a case does not hold")
        for needed in ("cmd", "stdout", "exit"):
            self.assertTrue(case_file(case, needed), "a case needs a file %s" % needed)
        self.assertFalse(case_file(case, "stdin") and case_file(case, "tty"),
                         "standard input is a pipe or a terminal, not both")

    def set_up(self, case):
        """banner.txt and the folder files/ go into the scratch folder, then the setup script runs there."""
        if case_file(case, "banner.txt"):
            shutil.copyfile(os.path.join(case, "banner.txt"), self.path("banner.txt"))
        if case_file(case, "files"):
            shutil.copytree(os.path.join(case, "files"), self.dir, dirs_exist_ok=True)
        script = case_file(case, "setup")
        if not script:
            return
        env = dict(os.environ, CASE=case, E2E=HERE)
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-euo", "pipefail", "-c", PRELUDE + '. "$0"',
                               script], cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        if proc.returncode == NEEDS_A_TOOL:
            self.skipTest(shown(proc.stdout).strip().split("\n")[-1])
        self.assertEqual(proc.returncode, 0, "setup: " + shown(proc.stdout))

    def run_program(self, case):
        """Runs the program as the case has it; returns (exit code, stdout, stderr or None). Standard
        error goes with standard output into one stream unless the case expects it on its own."""
        scratch = os.fsencode(self.dir)
        args = [QUORVANE] + [arg.replace(SCRATCH, scratch) for arg in lines_of(os.path.join(case, "cmd"))]
        cwd = self.dir
        if case_file(case, "cwd"):
            cwd = os.path.join(self.dir, read_bytes(os.path.join(case, "cwd")).decode().strip())
        err = subprocess.PIPE if case_file(case, "stderr") else subprocess.STDOUT
        if case_file(case, "tty"):
            return self.run_on_a_terminal(args, cwd, err, read_bytes(os.path.join(case, "tty")))
        piped = case_file(case, "stdin")
        proc = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=err, timeout=60,
                              **({"input": read_bytes(piped)} if piped else {"stdin": subprocess.DEVNULL}))
        return proc.returncode, proc.stdout, proc.stderr

    def run_on_a_terminal(self, args, cwd, err, typed):
        """Standard input is a pseudo-terminal, and the program's controlling terminal; the bytes are
        typed into it at once. Standard output and error stay pipes."""
        master, slave = os.openpty()
        try:
            proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=subprocess.PIPE, stderr=err,
                                    start_new_session=True, preexec_fn=take_the_terminal)
        finally:
            os.close(slave)

        def drain():  # the terminal's echo, so that it never fills up
            try:
                while os.read(master, 4096):
                    pass
            except OSError:
                pass  # EIO: the program has ended and closed the terminal

        echo = threading.Thread(target=drain)
        echo.start()
        try:
            while typed:
                typed = typed[os.write(master, typed):]
            out, error = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            echo.join(timeout=10)
            os.close(master)
        return proc.returncode, out, error

    def assert_output(self, case, stream, got):
        expected = read_bytes(os.path.join(case, stream)).replace(SCRATCH, os.fsencode(self.dir))
        self.assertEqual(shown(got), shown(expected), stream)
        self.assertEqual(got, expected, stream)  # the text above could hide a byte that is not UTF-8

    def check(self, case, checks, before):
        stamped = {}
        for number, words in checks:
            verb, target, rest = words[0], words[1], words[2:]
            what = "check line %d: %s" % (number, " ".join(words))
            path = self.path(target)
            if verb == "unchanged":
                for each in [target] + rest:
                    self.assertEqual(read_bytes(self.path(each)), before["unchanged"][each],
                                     what + ": %s changed" % each)
            elif verb == "stamped":
                banner = os.path.join(case, rest[0] if rest else "banner.txt")
                stamped[target] = SIGNATURE + read_bytes(banner)
                self.assertEqual(zip_comment(path), stamped[target], what)
            elif verb == "readers":
                self.assertEqual(sorted(before["readers"][target]), sorted(rest), what + " (before the run)")
                self.assertEqual(sorted(readers_accepting(path)), sorted(rest), what)
            elif verb == "shows":
                self.assertIn(target, stamped, what + ": a stamped line for the file comes first")
                comment = stamped[target]
                if "unzip" in rest:
                    # unzip -z prints "Archive:  NAME", then the comment, with its line ends as LF
                    shows = run(["unzip", "-z", path])[1].split(b"\n", 1)[1]
                    self.assertEqual(shows.replace(b"\r", b""), comment.replace(b"\r", b""), what)
                if "ziptool" in rest:
                    shows = run(["ziptool", path, "get_archive_comment"])[1].strip()
                    self.assertEqual(shows, b"Archive comment: " + comment.rstrip(b"\r\n"), what)


def add_case(name):
    def test(self):
        self.run_case(name)
    test.__name__ = "test_" + name.replace("-", "_")
    setattr(Cases, test.__name__, test)


for folder in sorted(os.listdir(CASES)):
    if os.path.isdir(os.path.join(CASES, folder)):
        add_case(folder)


if __name__ == "__main__":
    unittest.main()
