"""Shared helpers for the process-level tests: the program under test, archives made by real
tools, and a real terminal (tmux) to drive the editor in."""
import fcntl
import os
import platform
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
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
    "jar": "default-jdk-headless", "javac": "default-jdk-headless", "jmod": "default-jdk-headless",
    "unzipsfx": "unzip", "keytool": "default-jdk-headless", "jarsigner": "default-jdk-headless",
    "apksigner": "apksigner", "tmux": "tmux", "strace": "strace", "groff": "groff-base",
    "man": "man-db", "lintian": "lintian", "dpkg-deb": "dpkg", "cpack": "cmake", "pgrep": "procps",
    "mount": "mount", "prlimit": "util-linux", "setpriv": "util-linux", "Xvfb": "xvfb", "xterm": "xterm", "xdotool": "xdotool", "xwd": "x11-apps",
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


# How long a wait for a condition may take before the test fails. It is a deadline for a machine
# busy with other work, never a time a test counts on: a wait ends as soon as its condition holds.
PATIENCE = 60.0


def wait_until(predicate, what, timeout=PATIENCE, every=0.02):
    """Asks predicate until it gives something true, and returns that; fails, naming what was awaited,
    once timeout seconds have gone by."""
    deadline = time.monotonic() + timeout
    while True:
        found = predicate()
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %.0f s" % (what, timeout))
        time.sleep(every)


def wait_for_exit_status(path, timeout=PATIENCE):
    """The exit status a shell wrote to the file once the program ended."""
    def written():
        if os.path.exists(path):
            with open(path) as f:
                return f.read().strip()
        return None
    return int(wait_until(written, "the program's end", timeout))


# The system calls the tests find a process blocked in, by number, for the machines they run on.
CALL_NUMBERS = {"x86_64": {0: "read", 1: "write", 7: "poll", 271: "ppoll"},
                "aarch64": {63: "read", 64: "write", 73: "ppoll"}}


def process_state(pid):
    """The state letter of /proc/PID/status (R, S, T for stopped, t for traced, Z), or None once the
    process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("State:"):
                    return line.split()[1]
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


def blocked_call(pid):
    """(name, arguments) of the system call the process sleeps in, or None while it runs, is in a
    call the tests do not know, or has ended."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    except PermissionError as error:  # Yama's ptrace_scope hides it from all but a process's parent
        raise unittest.SkipTest("cannot see which call a process waits in: %s" % error)
    if process_state(pid) != "S" or not fields or not fields[0].isdigit():
        return None
    name = CALL_NUMBERS.get(platform.machine(), {}).get(int(fields[0]))
    if name is None:
        return None
    return name, [int(field, 16) for field in fields[1:7]]


def sleeping_in(pid, name, kind):
    """The process sleeps in the call name ("read", "write") on a file descriptor whose link begins
    with kind ("pipe:", "/dev/pts/")."""
    call = blocked_call(pid)
    if call is None or call[0] != name:
        return False
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, call[1][0])).startswith(kind)
    except OSError:
        return False


def reading(pid, kind):
    """The process sleeps in a read of a file descriptor whose link begins with kind."""
    return sleeping_in(pid, "read", kind)


def writing(pid, kind):
    """The process sleeps in a write to a file descriptor whose link begins with kind (a terminal
    whose output is stopped)."""
    return sleeping_in(pid, "write", kind)


def in_its_banner_read(pid, program=QUORVANE):
    """The process has become the program (a shell may exec it) and sleeps reading a pipe: its
    signal handlers are in place and it waits for the banner."""
    try:
        if os.path.realpath("/proc/%d/exe" % pid) != os.path.realpath(program):
            return False
    except OSError:
        return False
    return reading(pid, "pipe:")


def waiting_for_a_key(pid):
    """The process sleeps in a poll without a time limit, as the editor does while it waits for a
    key (a key decoder waiting to tell a lone Esc from a longer key polls with a limit)."""
    call = blocked_call(pid)
    if call is None:
        return False
    name, args = call
    # poll's limit is an int: -1 shows as its 32 bits
    return (name == "poll" and args[2] & 0xffffffff == 0xffffffff) or (name == "ppoll" and args[2] == 0)


def unread_input(tty):
    """The number of bytes typed into the terminal (a path) that nobody has read yet."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")
    finally:
        os.close(fd)


def children(pid):
    """The pids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found.append(int(entry))
    return found


class StoppedRun:
    """A run of the program with args (under strace) stopped by SIGSTOP behind its call stop =
    (name, n), the nth call of that name as strace's when= counts them: stopped once the object is
    made, let go on by go_on, killed on leaving the with block should it still run. log: where
    strace writes, removed at the end."""

    def __init__(self, args, stop, what, log):
        self.log = log
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not work under strace
        self.tracer = subprocess.Popen(["strace", "-qq", "-o", self.log, "-e", "trace=" + stop[0],
                                        "-e", "inject=%s:signal=SIGSTOP:when=%d" % stop,
                                        QUORVANE, *args],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                       env=env)

        def stopped():
            if self.tracer.poll() is not None:
                raise AssertionError("%s: the run ended without being stopped: %r" % (what, self.tracer.stdout.read()))
            try:
                with open(self.log) as f:
                    return "--- stopped by SIGSTOP ---" in f.read()
            except FileNotFoundError:  # strace has not begun yet
                return False
        try:
            wait_until(stopped, what + ": the run stopped behind %s #%d" % stop)
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def go_on(self):
        """Lets the run go on to its end; its exit code and output."""
        for pid in children(self.tracer.pid):
            os.kill(pid, signal.SIGCONT)
        out, _ = self.tracer.communicate(timeout=PATIENCE)
        return self.tracer.returncode, out

    def __exit__(self, *exception):
        if self.tracer.poll() is None:
            self.tracer.kill()
            self.tracer.wait()
        self.tracer.stdout.close()
        if os.path.exists(self.log):
            os.remove(self.log)


def program_below(pid, program=RELEASE):
    """The pid of the program (by its executable) among pid and the processes below it, or None."""
    todo = [pid]
    while todo:
        at = todo.pop()
        try:
            if os.path.realpath("/proc/%d/exe" % at) == os.path.realpath(program):
                return at
        except OSError:
            pass
        todo += children(at)
    return None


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
        # Behind the code it turns the terminal's insert mode on, which shows nowhere and which
        # the program never sets: once tmux has it, it has taken everything the program wrote.
        shell = "cd %s && %s %s; code=$?; %s echo $code > %s; printf '\\033[4h'; sleep 600" % (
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

    def wait_for(self, predicate, timeout=PATIENCE):
        found = []

        def matched():
            lines = self.screen()
            if predicate(lines):
                found.append(lines)
                return True
            return False
        try:
            wait_until(matched, "the screen", timeout, every=0.05)
        except AssertionError:
            raise AssertionError("screen never matched:\n" + "\n".join(self.screen())) from None
        return found[0]

    def wait_text(self, text, timeout=PATIENCE):
        return self.wait_for(lambda lines: any(text in line for line in lines), timeout)

    def exit_code(self, timeout=PATIENCE):
        """The program's exit status, once tmux has taken all it wrote (the shell's mark behind it)."""
        try:
            code = wait_for_exit_status(self.status, timeout)
            wait_until(lambda: self.tmux("display-message", "-p", "-t", "t", "#{insert_flag}").stdout.decode().strip()
                       == "1", "the insert mode set behind the program's end", timeout)
            return code
        except AssertionError as error:
            shown = self.tmux("capture-pane", "-p", "-t", "t", check=False).stdout.decode("utf-8", "replace")
            raise AssertionError("%s\n%s\nscreen:\n%s" % (error, self.processes(), shown)) from None

    def processes(self):
        """What runs in the pane, for a failure's message: each process below its shell with its
        state, the call it waits in and its signals pending, blocked and caught."""
        found = self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}", check=False).stdout.decode().strip()
        if not found.isdigit():
            return "no pane (the session has ended)"
        lines, todo = [], [int(found)]
        while todo:
            pid = todo.pop()
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")[:100]
                with open("/proc/%d/status" % pid) as f:
                    status = {k: v.strip() for k, v in (line.split(":", 1) for line in f if ":" in line)}
                with open("/proc/%d/wchan" % pid) as f:
                    wchan = f.read()
            except OSError:
                continue
            lines.append("%d %s [%s] wchan=%s pending=%s/%s blocked=%s caught=%s" % (
                pid, command, status.get("State"), wchan, status.get("SigPnd"), status.get("ShdPnd"),
                status.get("SigBlk"), status.get("SigCgt")))
            todo += children(pid)
        return "\n".join(lines)

    def pane_tty(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").stdout.decode().strip()

    def shell_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.decode().strip())

    def program_pid(self, program=RELEASE):
        """The pid of the program, wherever below the pane's shell it runs."""
        shell = self.shell_pid()
        return wait_until(lambda: program_below(shell, program), "the program running in the pane")

    def idle(self, pid=None):
        """Waits until the program has taken every key sent so far and waits for the next, and tmux
        has shown all it drew: the keys are in the terminal once tmux answers a later command, they
        are read once the terminal holds none, and two captures alike are tmux's last word. Returns
        the screen (or None, should the program have ended meanwhile)."""
        pid = pid or self.program_pid()
        tty = self.pane_tty()  # a command of tmux's own, answered after the keys were written
        ended = lambda: process_state(pid) in (None, "Z")
        wait_until(lambda: ended() or (waiting_for_a_key(pid) and unread_input(tty) == 0),
                   "the program waiting for a key with every key read")
        if ended():
            return None
        captures = [self.screen(escapes=True)]

        def alike():
            captures.append(self.screen(escapes=True))
            return captures[-1] == captures[-2]
        wait_until(alike, "tmux showing the program's last frame")
        return self.screen()

    def close(self):
        self.tmux("kill-server", check=False)
        if os.path.exists(self.status):
            os.remove(self.status)
