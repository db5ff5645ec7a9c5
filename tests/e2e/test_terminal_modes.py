"""The terminal modes the editor sets, read from the bytes the program writes to a raw
pseudo-terminal (Python's pty module), the release build: the alternate screen, xterm's
metaSendsEscape saved and set, the terminal's cursor hidden and bracketed paste on while the
editor's screen shows, all given back on every way out and on Ctrl-Z, set again after fg; none at
all when the terminal is refused."""
import fcntl
import os
import pty
import re
import resource
import select
import signal
import struct
import subprocess
import termios
import threading
import unittest

from harness import (PATIENCE, RELEASE, TempDirTest, Tmux, TmuxTest, make_infozip, needs, program_below, read_bytes,
                     unread_input, wait_until, waiting_for_a_key, write)

COMMENT = b"Hello from zip\nSecond row"
F10 = b"\x1b[21~"
# What the editor sends on entry and on leaving, byte for byte (autowrap goes off and on with them).
ENTRY = b"\x1b[?1049h\x1b[?1036s\x1b[?1036h\x1b[?25l\x1b[?7l\x1b[?2004h"
LEAVING = b"\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1036r\x1b[?1049l"
PRIVATE_MODE = re.compile(rb"\x1b\[\?(\d+(?:;\d+)*)([hlsr])")
TRACKED = {"25", "1036", "7", "1049", "2004"}


def modes_at(data, end=None):
    """What a terminal that keeps xterm's save slots makes of the private modes in data up to end:
    {mode: "set", "reset" or "own"} for the cursor (25), metaSendsEscape (1036), autowrap (7), the
    alternate screen (1049) and bracketed paste (2004); "own" is the user's setting, untouched or
    restored (the cursor shown, autowrap on, the normal screen and no bracketed paste are the
    settings every terminal starts with: they are set or reset, not restored)."""
    state = {mode: "own" for mode in TRACKED}
    saved = {}
    for match in PRIVATE_MODE.finditer(data[:end]):
        for mode in match.group(1).decode().split(";"):
            if mode not in TRACKED:
                continue
            action = match.group(2)
            if action == b"h":
                state[mode] = "set"
            elif action == b"l":
                state[mode] = "reset"
            elif action == b"s":
                saved[mode] = state[mode]
            elif mode in saved:
                state[mode] = saved.pop(mode)
    return state


EDITING = {"25": "reset", "1036": "set", "7": "reset", "1049": "set", "2004": "set"}
UNTOUCHED = {"25": "own", "1036": "own", "7": "own", "1049": "own", "2004": "own"}
GIVEN_BACK = {"25": "set", "1036": "own", "7": "set", "1049": "reset", "2004": "reset"}


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class RawPty:
    """A command on a pseudo-terminal of its own, which is its controlling terminal; every byte it
    writes is kept, in order, and keys are written as a terminal sends them."""

    def __init__(self, argv, cwd, cols=80, rows=25, env=None):
        self.master, slave = pty.openpty()
        self.tty = os.ttyname(slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

        def child_setup():
            no_core()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        environment = dict(os.environ, TERM="xterm", **(env or {}))
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=environment,
                                     start_new_session=True, preexec_fn=child_setup)
        os.close(slave)
        self.data = b""
        # Held from a read to its bytes being kept: whoever holds it and finds nothing waiting in
        # the terminal has all the program wrote.
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read_all)
        self.reader.start()

    def read_all(self):
        while True:
            select.select([self.master], [], [])
            with self.lock:
                try:
                    got = os.read(self.master, 65536)
                except OSError:  # EIO: every process on the terminal has closed it
                    return
                if not got:
                    return
                self.data += got

    def output(self):
        with self.lock:
            return self.data

    def send(self, data):
        os.write(self.master, data)

    def wait_for(self, text, after=0, timeout=PATIENCE):
        """The offset just behind the first text written at or after offset after."""
        found = []

        def written():
            at = self.output().find(text, after)
            if at >= 0:
                found.append(at + len(text))
            return at >= 0
        try:
            wait_until(written, "%r on the terminal" % text, timeout)
        except AssertionError:
            raise AssertionError("%r never came; the terminal got:\n%r" % (text, self.output()[after:][-3000:])) from None
        return found[0]

    def settled(self, timeout=PATIENCE):
        """The length of the output once the editor has read every key sent and waits for the next,
        and all it wrote has been read here."""
        def unread_output():
            return int.from_bytes(fcntl.ioctl(self.master, termios.FIONREAD, b"\0\0\0\0"), "little")

        def waiting():
            pid = program_below(self.proc.pid)
            if pid is None or not waiting_for_a_key(pid) or unread_input(self.tty):
                return None
            with self.lock:
                return len(self.data) + 1 if unread_output() == 0 else None
        return wait_until(waiting, "the editor waiting for a key, its output all read", timeout) - 1

    def finish(self, timeout=PATIENCE):
        """The exit status (negative: the signal that ended it) once the terminal is closed."""
        code = self.proc.wait(timeout=timeout)
        self.reader.join(timeout=timeout)
        os.close(self.master)
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            self.reader.join(timeout=PATIENCE)
            os.close(self.master)


class Modes(TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = make_infozip(self.path("a.zip"), {"x.txt": b"x" * 100}, comment=COMMENT)
        self.terminals = []

    def tearDown(self):
        for terminal in self.terminals:
            terminal.kill()
        super().tearDown()

    def open(self, argv, cols=80, rows=25, env=None):
        terminal = RawPty(argv, self.dir, cols, rows, env)
        self.terminals.append(terminal)
        return terminal

    def open_editor(self):
        """The editor on a terminal, and the length of the output once its screen is drawn."""
        t = self.open([RELEASE, "a.zip"])
        t.wait_for(b"Ins Off")
        drawn = t.settled()
        self.assertEqual(modes_at(t.output(), drawn), EDITING, "the first frame")
        t.send(b"\x1b[B")  # Down: a frame that only moves the cursor
        return t, t.settled()

    def assert_editing_from_entry(self, out, shown, what):
        # Before the editor nothing touches the modes; the entry comes once, and then they hold.
        entry = out.find(ENTRY)
        self.assertGreaterEqual(entry, 0, what)
        self.assertEqual(modes_at(out, entry), UNTOUCHED, what)
        self.assertLess(entry, out.find(b"Ins Off"), what)
        self.assertEqual(modes_at(out, shown), EDITING, what)

    def assert_given_back(self, out, what, tails, before_leaving):
        # Given back once, after everything the editor drew: before it, the colours reset and the
        # cursor on the last row (for a terminal without the alternate screen); behind it, a line
        # break on the shell's screen, and what a save says.
        self.assertEqual(modes_at(out), GIVEN_BACK, what)
        leaving = out.rfind(LEAVING)
        self.assertGreater(leaving, out.rfind(ENTRY), what)
        self.assertTrue(out[:leaving].endswith(before_leaving), (what, out[leaving - 20:leaving]))
        self.assertIn(out[leaving + len(LEAVING):], tails, what)

    # How the editor is left, what the way out sends after the modes, and the exit status. The
    # normal ends go to the last row and reset the colours; SIGQUIT and a crash go through the
    # emergency restore, which resets the colours first.
    NORMAL, EMERGENCY = b"\x1b[0m", b"\x1b[0m\x1b[25;1H"
    WAYS_OUT = [
        ("F10", lambda t: t.send(F10), 0, (b"\r\nSaved the comment of a.zip.\r\n",), NORMAL),
        ("Esc, then Y", lambda t: (t.send(b"\x1b"), t.wait_for(b"(Y/N)?"), t.send(b"y")), 0, (b"\r\n",), NORMAL),
        ("Ctrl-C", lambda t: t.send(b"\x03"), 255, (b"\r\n",), NORMAL),
        ("SIGTERM", lambda t: t.proc.send_signal(signal.SIGTERM), 143, (b"\r\n",), NORMAL),
        ("SIGHUP", lambda t: t.proc.send_signal(signal.SIGHUP), 129, (b"\r\n",), NORMAL),
        ("Ctrl-\\ (SIGQUIT)", lambda t: t.send(b"\x1c"), -signal.SIGQUIT, (b"\r\n",), EMERGENCY),
        ("SIGSEGV", lambda t: t.proc.send_signal(signal.SIGSEGV), -signal.SIGSEGV, (b"\r\n",), EMERGENCY),
    ]

    def test_every_way_out_gives_the_modes_back(self):
        before = read_bytes(self.archive)
        for what, leave, code, tails, before_leaving in self.WAYS_OUT:
            with self.subTest(way=what):
                write(self.archive, before)  # as it was before the case that saves
                t, shown = self.open_editor()
                try:
                    leave(t)
                    self.assertEqual(t.finish(), code, what)
                finally:
                    t.kill()  # a failed case leaves no editor holding the archive for the next
                out = t.output()
                self.assert_editing_from_entry(out, shown, what)
                self.assert_given_back(out, what, tails, before_leaving)
                self.assertEqual(out.count(ENTRY), 1, what)
                if what != "F10":
                    self.assertEqual(read_bytes(self.archive), before, what)

    def test_ctrl_z_gives_the_modes_back_and_fg_sets_them_again(self):
        # An interactive shell with job control, as a user has it; its own bracketed paste (readline
        # sets it at each prompt) turned off, so that the modes seen are the editor's.
        inputrc = write(self.path("inputrc"), b"set enable-bracketed-paste off\n")
        t = self.open(["bash", "--norc", "--noprofile", "-i"], env={"PS1": "prompt$ ", "INPUTRC": inputrc})
        t.wait_for(b"prompt$ ")
        t.send(RELEASE.encode() + b" a.zip\r")
        t.wait_for(b"Ins Off")
        shown = t.settled()
        t.send(b"\x1a")
        stopped = t.wait_for(b"Stopped")
        prompt = t.wait_for(b"prompt$ ", stopped)
        out = t.output()
        self.assert_editing_from_entry(out, shown, "before Ctrl-Z")
        self.assertEqual(modes_at(out, stopped), GIVEN_BACK, "while stopped")
        self.assertGreater(out.rfind(LEAVING, 0, stopped), shown)
        t.send(b"fg\r")
        back = t.wait_for(ENTRY, prompt)
        t.wait_for(b"Ins Off", back)
        again = t.settled()
        self.assertEqual(modes_at(t.output(), again), EDITING, "after fg")
        t.send(F10)
        t.wait_for(b"prompt$ ", again)
        t.send(b"echo status=$?; exit\r")
        t.wait_for(b"status=0")
        self.assertEqual(t.finish(), 0)
        out = t.output()
        self.assertEqual(out.count(ENTRY), 2)
        self.assertEqual(out.count(LEAVING), 2)
        self.assertEqual(modes_at(out), GIVEN_BACK, "at the end")

    def test_a_refused_terminal_gets_no_modes(self):
        # The refusal fits on one line of a terminal 80 wide and names both sizes.
        before = read_bytes(self.archive)
        for cols, rows in ((80, 23), (79, 25), (60, 20)):
            with self.subTest(size="%d x %d" % (cols, rows)):
                t = self.open([RELEASE, "a.zip"], cols, rows)
                self.assertEqual(t.finish(), 2)
                out = t.output()
                self.assertNotIn(b"\x1b[?", out)
                line = b"quorvane: the editor needs 80 x 24; this terminal is %d x %d" % (cols, rows)
                self.assertIn(b",  \r\n" + line + b"\r\n", out)  # below the archive's Scanning line
                self.assertLessEqual(len(line), 80)
                self.assertEqual(read_bytes(self.archive), before)



@needs("strace")
class TerminalFailures(Modes):
    """The terminal fails under the editor, as strace makes it fail: the wait for a key (poll), or
    the editor's modes at its start (tcsetattr). The editor ends unsaved with status 2 and
    "quorvane: terminal: " and the system's reason, the terminal in its own modes again."""

    def traced(self, *injection):
        env = {"ASAN_OPTIONS": "detect_leaks=0"}
        return self.open(["strace", "-qq", "-o", "/dev/null", *injection, RELEASE, "a.zip"], env=env)

    def own_modes(self, t):
        fd = os.open(t.tty, os.O_RDWR | os.O_NOCTTY)
        try:
            lflag = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)

    def test_a_failed_wait_for_a_key_ends_the_editor_unsaved(self):
        before = read_bytes(self.archive)
        t = self.traced("-e", "inject=poll:error=ENOMEM:when=2")
        t.wait_for(b"Ins Off")
        t.send(b"typed")  # in the grid, never saved
        t.proc.wait(timeout=PATIENCE)
        self.assertTrue(self.own_modes(t))  # while the terminal is still there
        self.assertEqual(t.finish(), 2)
        out = t.output()
        end = LEAVING + b"\r\nquorvane: terminal: Cannot allocate memory\r\n"
        self.assertIn(end, out, out[-300:])
        # Keys that reach the terminal only after it was given back are echoed by it, whole (the
        # wait that fails may come before they do).
        self.assertIn(out[out.rindex(end) + len(end):], (b"", b"typed"), out[-300:])
        self.assertEqual(modes_at(out), GIVEN_BACK)
        self.assertEqual(read_bytes(self.archive), before)

    def test_modes_the_terminal_will_not_take_end_the_editor_before_it_starts(self):
        # Which ioctl sets the editor's modes (TCSETSF, the first): the calls of a run that starts.
        log = self.path("calls")
        probe = self.open(["strace", "-qq", "-o", log, "-e", "trace=ioctl", RELEASE, "a.zip"],
                          env={"ASAN_OPTIONS": "detect_leaks=0"})
        probe.wait_for(b"Ins Off")
        probe.send(F10)
        self.assertEqual(probe.finish(), 0)
        with open(log) as f:
            calls = [line for line in f if line.startswith("ioctl(")]
        nth = next(i for i, line in enumerate(calls, 1) if "TCSETSF" in line)
        before = read_bytes(self.archive)
        t = self.traced("-e", "inject=ioctl:error=EIO:when=%d" % nth)
        t.proc.wait(timeout=PATIENCE)
        self.assertTrue(self.own_modes(t))
        self.assertEqual(t.finish(), 2)
        out = t.output()
        self.assertNotIn(ENTRY, out, "no mode of the editor's was sent")
        self.assertNotIn(b"Ins Off", out)
        self.assertTrue(out.endswith(b",  \r\n\x1b[0mquorvane: terminal: Input/output error\r\n"), out[-300:])
        self.assertEqual(read_bytes(self.archive), before)


class CursorInTmux(TmuxTest):
    def test_a_repaint_hides_the_cursor_that_stray_output_showed(self):
        # Ctrl-L answers stray output on the terminal; the cursor it showed is hidden again.
        make_infozip(self.path("b.zip"), {"y.txt": b"y"}, comment=COMMENT)
        t = Tmux("%s b.zip" % RELEASE, self.dir)
        self.sessions.append(t)
        t.wait_text("Ins Off")

        def cursor_shown():
            return t.tmux("display-message", "-p", "-t", "t", "#{cursor_flag}").stdout.decode().strip() == "1"

        wait_until(lambda: not cursor_shown(), "the cursor hidden")
        with open(t.pane_tty(), "w") as out:
            out.write("\x1b[?25hSTRAY")
        t.wait_text("STRAY")
        self.assertTrue(cursor_shown())
        t.keys("C-l")
        t.wait_for(lambda lines: "STRAY" not in "\n".join(lines))
        wait_until(lambda: not cursor_shown(), "the cursor hidden again")
        t.keys("Escape")
        t.wait_text("(Y/N)")
        t.keys("y")
        self.assertEqual(t.exit_code(), 0)
        self.assertTrue(cursor_shown())  # and shown again at the end


if __name__ == "__main__":
    unittest.main()
