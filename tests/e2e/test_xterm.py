"""The editor in a real xterm, as a user meets it: xterm with its default settings, at the size it
opens at (80 x 24), under Xvfb, real X key events sent with xdotool (through XTEST, to the focused
window), screenshots taken with xwd, the saved comment read back with Python's zipfile. tmux hides
what a terminal of its own does with keys and with the cursor; this does not. Skipped where one of
the X tools is absent (Debian: xvfb, xterm, xdotool, x11-apps)."""
import os
import select
import shlex
import signal
import struct
import subprocess
import time
import unittest

from harness import (PATIENCE, RELEASE, SIGNATURE, TempDirTest, Tmux, missing, needs, make_zip, process_state,
                     program_below, read_bytes, unread_input, wait_for_exit_status, wait_until, waiting_for_a_key,
                     zip_comment)

TOOLS = ("Xvfb", "xterm", "xdotool", "xwd")
COLS, ROWS = 80, 24  # xterm's own size: no geometry is asked for


class Display:
    """An X server of the tests' own: Xvfb on a display number it picks itself. It does not reset
    when its last client goes (-noreset): the next xterm would find the display closed meanwhile."""

    def __init__(self, timeout=PATIENCE):
        ready, announce = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(announce), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[announce], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(announce)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([ready], [], [], left)[0]:
                    raise AssertionError("Xvfb did not start within %.0f s" % timeout)
                chunk = os.read(ready, 16)
                if not chunk:
                    raise AssertionError("Xvfb ended at its start")
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(ready)
        self.name = ":" + number.decode().strip()

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        # A UTF-8 locale, as users have it: xterm then sends and shows UTF-8.
        env.update(DISPLAY=self.name, LC_ALL="C.UTF-8", **extra)
        return env

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


DISPLAY = None


def setUpModule():
    global DISPLAY
    if not missing(*TOOLS):
        DISPLAY = Display()


def tearDownModule():
    if DISPLAY:
        DISPLAY.close()


class Shot:
    """A screenshot of one window, from xwd's dump: its size and its pixels."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])  # xwd writes its header most significant byte first
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        self.pixel_bytes, self.line_bytes, colours = fields[11] // 8, fields[12], fields[19]
        start = header_size + 12 * colours
        self.pixels = data[start:start + self.line_bytes * self.height]
        if len(self.pixels) != self.line_bytes * self.height or self.pixel_bytes not in (3, 4):
            raise AssertionError("xwd gave a dump this test cannot read")

    def changed(self, other):
        """The (x, y) of every pixel that differs between the two shots."""
        points = []
        size = self.pixel_bytes
        for y in range(self.height):
            start = y * self.line_bytes
            mine = self.pixels[start:start + self.width * size]
            theirs = other.pixels[start:start + self.width * size]
            if mine != theirs:
                points += [(x, y) for x in range(self.width) if mine[x * size:x * size + 3] != theirs[x * size:x * size + 3]]
        return points


class Xterm:
    """The program in an xterm of its own on the display, with xterm's defaults (80 x 24)."""

    def __init__(self, display, command, cwd, timeout=PATIENCE):
        self.display = display
        self.tty_file = os.path.join(cwd, ".tty")
        self.status = os.path.join(cwd, ".exit-status")
        for left in (self.tty_file, self.status):  # from an xterm before this one
            if os.path.exists(left):
                os.remove(left)
        shell = "cd %s && tty > %s && %s; echo $? > %s" % (
            shlex.quote(cwd), shlex.quote(self.tty_file), command, shlex.quote(self.status))
        self.proc = subprocess.Popen(
            ["xterm", "-e", "sh", "-c", shell],
            env=display.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        self.window = self.wait_for_window(timeout)
        self.tty, self.pid, self.marks = None, None, 0
        self.xdotool("windowfocus", "--sync", self.window)

    def xdotool(self, *args, timeout=PATIENCE):
        proc = subprocess.run(["xdotool", *args], env=self.display.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        return proc.stdout.decode()

    def wait_for_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                said = self.proc.stderr.read().decode(errors="replace").strip()
                raise AssertionError("xterm ended at its start (%d): %s" % (self.proc.returncode, said))
            found = self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError("no xterm window within %.0f s" % timeout)

    def wait_for_editor(self):
        """Waits until the program has its terminal in raw mode, the editor's own (keys sent before
        it are flushed), and its first screen is shown; returns a screenshot of it."""
        def raw():
            if os.path.exists(self.status):
                raise AssertionError("the program ended at its start: %s" % self.exit_code())
            if not os.path.exists(self.tty_file):
                return False
            with open(self.tty_file) as f:
                self.tty = f.read().strip()
            modes = subprocess.run(["stty", "-F", self.tty, "-a"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return modes.returncode == 0 and "-icanon" in modes.stdout.decode().split()
        wait_until(raw, "the editor's start")
        self.pid = wait_until(lambda: program_below(self.proc.pid), "the program in the xterm")
        return self.settled()

    def shot(self):
        data = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.display.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PATIENCE).stdout
        return Shot(data)

    def ended(self):
        return process_state(self.pid) in (None, "Z")

    def idle(self):
        """Waits until the program has read every key and waits for the next (or has ended)."""
        wait_until(lambda: self.ended() or (waiting_for_a_key(self.pid) and unread_input(self.tty) == 0),
                   "the program waiting for a key with every key read")

    def settled(self):
        """A screenshot once the program waits for a key and xterm has drawn all it wrote: xterm
        takes the terminal's bytes in order, so once it shows a window title written behind them,
        it has drawn them (its drawing requests went to the X server before the title's)."""
        self.idle()
        self.marks += 1
        mark = "settled-%d" % self.marks
        with open(self.tty, "w") as out:
            out.write("\x1b]2;%s\x07" % mark)
        wait_until(lambda: self.xdotool("getwindowname", self.window).strip() == mark, "xterm drawing all it got")
        return self.shot()

    def keys(self, *names):
        """X key names as xdotool has them (ctrl+s, F10, alt+d, Right, Escape), one event each, each
        one read by the program before the next is sent (a lone Esc once the key decoder's delay
        has made it a key)."""
        for name in names:
            before = bytes_read(self.pid)
            self.xdotool("key", name)
            wait_until(lambda: self.ended() or bytes_read(self.pid) > before, "the program reading " + name)
            self.idle()

    def exit_code(self, timeout=PATIENCE):
        return wait_for_exit_status(self.status, timeout)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(10)


def bytes_read(pid):
    """What the process has read so far, in bytes; while it edits, it reads only its terminal."""
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


@needs(*TOOLS)
class EditorInXterm(TempDirTest):
    def setUp(self):
        super().setUp()
        self.terminals = []

    def tearDown(self):
        for terminal in self.terminals:
            terminal.close()
        super().tearDown()

    def open_editor(self, comment):
        self.archive = make_zip(self.path("a.zip"), comment=comment)
        self.before = read_bytes(self.archive)
        xterm = Xterm(DISPLAY, "%s a.zip" % shlex.quote(RELEASE), self.dir)
        self.terminals.append(xterm)
        return xterm, xterm.wait_for_editor()

    def saved_comment(self, xterm):
        self.assertEqual(xterm.exit_code(), 0)
        self.assertNotEqual(read_bytes(self.archive), self.before)
        return zip_comment(self.archive)

    def test_save_keys(self):
        # Both save keys, each in an xterm of its own: Ctrl-S reaches the program (flow control is
        # off in raw mode), and so does F10, which xterm leaves to the program.
        for key in ("ctrl+s", "F10"):
            with self.subTest(key=key):
                xterm, _ = self.open_editor(b"Hello from zipfile")
                xterm.keys("J", key)
                self.assertEqual(self.saved_comment(xterm), SIGNATURE + b"Jello from zipfile\r\n")
                xterm.close()

    def test_the_cursor_shows_on_a_blank_cell(self):
        # The cursor on a blank cell of a blank comment, moved one cell to the right: the two cells
        # it left and reached change, and nothing else does. A terminal cursor drawn over the
        # editor's highlighted cell would undo the highlight, and no pixel would change at all.
        xterm, first = self.open_editor(b"")
        xterm.keys("Right")
        moved = xterm.settled()
        # The cells fill the window but for a border of a few pixels around them, alike on each side.
        cell_w, cell_h = first.width // COLS, first.height // ROWS
        left, top = (first.width - COLS * cell_w) // 2, (first.height - ROWS * cell_h) // 2
        cells = {((x - left) // cell_w + 1, (y - top) // cell_h + 1) for x, y in first.changed(moved)}
        self.assertEqual(cells, {(1, 2), (2, 2)}, "the cells (column, screen row) that changed")

    def test_the_editor_at_the_size_xterm_opens_at(self):
        # 80 x 24, the layout of one row less: the message row is the last.
        xterm, _ = self.open_editor(b"Hello")
        xterm.keys("Escape")
        with open(xterm.tty) as tty:  # the terminal's own size, as xterm set it
            size = subprocess.run(["stty", "size"], stdin=tty, stdout=subprocess.PIPE).stdout.split()
        self.assertEqual(size, [b"24", b"80"])
        xterm.keys("y")
        self.assertEqual(xterm.exit_code(), 0)
        self.assertEqual(read_bytes(self.archive), self.before)

    def test_alt_d_then_a_line_drawn_in_double(self):
        # xterm's defaults send Alt-D as an 8-bit character unless the program asks for
        # metaSendsEscape; the editor asks, so Alt-D takes the double pen.
        xterm, _ = self.open_editor(b"")
        # Each key read before the next is sent: the lone Esc stands alone.
        xterm.keys("ctrl+d", "alt+d", "Right", "Right", "Right", "Down", "Down", "Escape", "F10")
        self.assertEqual(self.saved_comment(xterm),
                         SIGNATURE + b"\xcd\xcd\xcd\xbb\r\n   \xba\r\n   \xba\r\n")  # ═══╗, ║, ║


@needs(*TOOLS, "tmux")
class EditorInTmuxInXterm(TempDirTest):
    """tmux in an xterm with its defaults: the editor's request for metaSendsEscape stops at tmux,
    so xterm sends Alt-D as its 8-bit form, which tmux passes on as UTF-8 "ä"; draw mode takes it
    for Alt-D all the same."""

    def test_alt_d_draws_double(self):
        archive = make_zip(self.path("a.zip"), comment=b"")
        before = read_bytes(archive)
        session = Tmux("%s a.zip" % shlex.quote(RELEASE), self.dir, COLS, ROWS)
        self.addCleanup(session.close)
        session.wait_text("Ins Off")
        xterm = Xterm(DISPLAY, "tmux -L %s -f /dev/null attach -t t" % session.socket, self.dir)
        self.addCleanup(xterm.close)
        # Keys go to the xterm, and are read by the program in tmux's pane.
        xterm.pid, xterm.tty = session.program_pid(), session.pane_tty()
        wait_until(lambda: any("Ins Off" in line for line in session.screen()), "the editor shown")
        xterm.keys("ctrl+d", "alt+d")
        session.wait_text("Double Line")
        xterm.keys("Right", "Right", "Right", "Escape", "ctrl+s")
        self.assertEqual(session.exit_code(), 0)
        self.assertNotEqual(read_bytes(archive), before)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"\xcd\xcd\xcd\xcd\r\n")


if __name__ == "__main__":
    unittest.main()
