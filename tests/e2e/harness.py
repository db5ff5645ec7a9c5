"""Shared helpers for the process-level tests: the program under test, archives made by real
tools, and a real terminal (tmux) to drive the editor in."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

SOURCE = os.environ.get("QUORVANE_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
QUORVANE = os.path.abspath(os.environ.get("QUORVANE", os.path.join(SOURCE, "build", "test", "quorvane")))
RELEASE = os.path.join(SOURCE, "build", "release", "quorvane")
CORPUS = os.environ.get("CORPUS_DIR", os.path.join(SOURCE, "..", "shared", "corpus", "libzip"))
SIGNATURE = b"Banner by Varo Quillby's QUORVANE\r\n"


def fault_seed(what):
    """The seed of a random fault schedule: QUORVANE_SEED when set, so that a failure can be
    replayed, else a new one. Printed either way."""
    given = os.environ.get("QUORVANE_SEED")
    seed = int(given) if given else int.from_bytes(os.urandom(4), "little")
    print("\n%s: seed %d (QUORVANE_SEED=%d replays it)" % (what, seed, seed), flush=True)
    return seed


# The Debian package of each outside tool the tests use, named in the skip message of a test that
# needs one that is absent. Python's zipfile, bash and coreutils are always there.
PACKAGES = {
    "zip": "zip", "unzip": "unzip", "7zz": "7zip", "bsdtar": "libarchive-tools", "ziptool": "ziptool",
    "jar": "default-jdk-headless", "tmux": "tmux", "strace": "strace", "groff": "groff-base",
    "man": "man-db", "lintian": "lintian", "dpkg-deb": "dpkg", "cpack": "cmake", "pgrep": "procps",
    "mount": "mount", "Xvfb": "xvfb", "xterm": "xterm", "xdotool": "xdotool", "xwd": "x11-apps",
}


def have(tool):
    return shutil.which(tool) is not None


def missing(*tools):
    """The skip message for the tools that are not installed, or None when all of them are."""
    absent = [tool for tool in tools if not have(tool)]
    if not absent:
        return None
    return "not installed: " + ", ".join("%s (Debian: %s)" % (tool, PACKAGES[tool]) if tool in PACKAGES else tool
                                         for tool in absent)


def need(*tools):
    """Skips the running test (or, inside a subTest, that case) unless every tool is installed."""
    reason = missing(*tools)
    if reason:
        raise unittest.SkipTest(reason)


def needs(*tools):
    """need() as a decorator of a test or a test class."""
    reason = missing(*tools)
    return unittest.skipIf(reason, reason)


def run(args, cwd=None, env=None, stdin=subprocess.DEVNULL, timeout=60):
    """Runs the program (or any command) and returns (exit code, stdout bytes). A tool called by
    name that is not installed skips the test."""
    if not os.path.isabs(args[0]):
        need(args[0])
    proc = subprocess.run(args, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    return proc.returncode, proc.stdout


def quorvane(*params, cwd=None, binary=None, timeout=60):
    return run([binary or QUORVANE, *params], cwd=cwd, timeout=timeout)


def make_zip(path, entries=None, comment=b"", method=zipfile.ZIP_STORED):
    """An archive made by Python's zipfile."""
    entries = entries if entries is not None else {"hello.txt": b"Hello, world\n"}
    with zipfile.ZipFile(path, "w", compression=method) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
        archive.comment = comment
    return path


def make_infozip(path, files, comment=None, cwd=None):
    """An archive made by Info-ZIP's zip from files (name -> bytes) in a scratch folder."""
    need("zip")
    work = tempfile.mkdtemp(dir=cwd)
    try:
        for name, data in files.items():
            write(os.path.join(work, name), data)
        subprocess.run(["zip", "-q", "-X", os.path.abspath(path), *files.keys()], cwd=work, check=True)
        if comment is not None:
            subprocess.run(["zip", "-q", "-z", os.path.abspath(path)], input=comment, check=True)
    finally:
        shutil.rmtree(work)
    return path


def write(path, data):
    """Writes the bytes to the file (made or emptied); returns its path."""
    with open(path, "wb") as out:
        out.write(data)
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def zip_comment(path):
    with zipfile.ZipFile(path) as archive:
        return archive.comment


def wait_for_exit_status(path, timeout):
    """The exit status a shell wrote to the file once the program ended, waiting at most timeout
    seconds for it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text)
        time.sleep(0.05)
    raise AssertionError("the program did not end within %.0f s" % timeout)


def readers_accepting(path):
    """The names of the installed readers that accept the archive as a whole. unzip, the reader the
    tests hold every archive to, must be installed."""
    need("unzip")
    accepted = set()
    if run(["unzip", "-tqq", path])[0] == 0:
        accepted.add("unzip")
    try:
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is None:
                accepted.add("zipfile")
    except Exception:
        pass
    if have("7zz"):
        code, out = run(["7zz", "t", "-p-", path])
        if code == 0 and b"WARNING" not in out.upper():
            accepted.add("7zz")
    if have("ziptool"):
        if run(["ziptool", "-c", path, "get_archive_comment"])[0] == 0:
            accepted.add("ziptool")
    return accepted


class TempDirTest(unittest.TestCase):
    """A test with a scratch folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvane-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


class TmuxTest(TempDirTest):
    """A test with a scratch folder whose tmux sessions (in self.sessions) are closed at its end."""

    def setUp(self):
        super().setUp()
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.close()
        super().tearDown()


class Tmux:
    """The program in a real terminal: a detached tmux session of its own (own server socket)."""

    def __init__(self, command, cwd, cols=80, rows=25, env=None, after=""):
        need("tmux")
        self.socket = "quorvane-%d-%d" % (os.getpid(), int(time.time() * 1e6))
        self.status = os.path.join(cwd, ".exit-status-%s" % self.socket)
        environment = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in (env or {}).items())
        # The shell records the exit code and keeps the pane open so the last screen can be read.
        shell = "cd %s && %s %s; code=$?; %s echo $code > %s; sleep 600" % (
            shlex.quote(cwd), environment, command, after, shlex.quote(self.status))
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "t", "bash", "--norc", "--noprofile", "-c", shell)
        self.tmux("set-option", "-t", "t", "status", "off")

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def keys(self, *names):
        """tmux key names: Up, F10, Escape, C-d, M-s, or literal text with literal=True."""
        self.tmux("send-keys", "-t", "t", *names)

    def text(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def raw(self, data):
        """Exact bytes, as a terminal would send them."""
        self.tmux("send-keys", "-t", "t", "-H", *["%02x" % b for b in data])

    def screen(self, escapes=False, joined=False):
        """The pane's lines; joined: a line that wrapped at the right edge comes back whole."""
        args = ["capture-pane", "-p", "-t", "t"] + (["-e"] if escapes else []) + (["-J"] if joined else [])
        return self.tmux(*args).stdout.decode("utf-8", "replace").split("\n")

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.screen()
            if predicate(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError("screen never matched:\n" + "\n".join(self.screen()))

    def wait_text(self, text, timeout=10.0):
        return self.wait_for(lambda lines: any(text in line for line in lines), timeout)

    def exit_code(self, timeout=10.0):
        return wait_for_exit_status(self.status, timeout)

    def pane_tty(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").stdout.decode().strip()

    def program_pid(self):
        """The pid of the program: the child of the pane's shell."""
        shell = self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.decode().strip()
        deadline = time.time() + 5
        while time.time() < deadline:
            out = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE).stdout.split()
            if out:
                return int(out[0])
            time.sleep(0.05)
        raise AssertionError("no program running in the pane")

    def close(self):
        self.tmux("kill-server", check=False)
        if os.path.exists(self.status):
            os.remove(self.status)
