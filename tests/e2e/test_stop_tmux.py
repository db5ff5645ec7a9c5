"""Ctrl-Z in banner mode, in a real terminal (tmux) under an interactive shell with job control, the
release build: a batch stops at a safe point between archives and goes on after fg, and so does a
banner typed on the terminal, whose waiting read gives way at once."""
import glob
import os
import termios
import unittest
import zipfile

from harness import (RELEASE, SIGNATURE, Tmux, TmuxTest, have, make_zip, process_state, reading, run, wait_until,
                     unread_input, write, writing, zip_comment)

OLD = b"old comment"


def bytes_read(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise AssertionError("no rchar for %d" % pid)


def every_thread_stopped(pid):
    """Each thread of the process is stopped (T): none can write anything."""
    tasks = os.listdir("/proc/%d/task" % pid)
    return bool(tasks) and all(process_state(int(task)) == "T" for task in tasks)


def in_the_foreground_reading(pid):
    """The process owns its terminal (its group is the terminal's foreground group) and sleeps
    reading it."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    group, foreground = int(fields[2]), int(fields[5])
    return group == foreground and reading(pid, "/dev/pts/")


class StopInBannerMode(TmuxTest):
    def shell(self):
        t = Tmux("bash --norc --noprofile -i", self.dir, 80, 30, env={"PS1": "prompt$ "})
        self.sessions.append(t)
        t.wait_text("prompt$")
        return t

    def command(self, t, text):
        t.text(text)
        t.keys("Enter")

    def stop(self, t):
        """Ctrl-Z, and the program's pid once the shell says it stopped."""
        pid = t.program_pid()
        t.keys("C-z")
        t.wait_text("Stopped")
        self.assertTrue(every_thread_stopped(pid))
        return pid

    def exit_status(self, t, pid):
        """The program's exit status, as the shell has it once the program ended."""
        wait_until(lambda: process_state(pid) in (None, "Z"), "the program's end")
        self.command(t, "echo status=$?")
        lines = t.wait_for(lambda lines: any(line.startswith("status=") for line in lines))
        return int(next(line for line in lines if line.startswith("status=")).split("=")[1])

    def test_a_batch_stops_between_archives_and_fg_finishes_it(self):
        count = 4000
        for i in range(count):
            make_zip(self.path("a%04d.zip" % i), {"x.txt": b"%d" % i}, comment=OLD)
        banner = b"Stamped in a batch\r\n"
        write(self.path("banner.txt"), banner)
        stamped = SIGNATURE + banner
        archives = sorted(glob.glob(self.path("a*.zip")))

        def comments():
            return [zip_comment(path) for path in archives]

        t = self.shell()
        # The terminal's output stopped before the program starts (tcflow, as Ctrl-S would stop
        # it): the first group is stamped, then the program waits in the write of its lines, where
        # Ctrl-Z reaches it mid-batch however fast the batch runs. The Enter behind it tells when
        # the terminal has taken the Ctrl-Z (a whole line is there to be read); then the output
        # goes on, and the stop comes at the next safe point.
        self.command(t, "python3 -c 'import termios; termios.tcflow(1, termios.TCOOFF)'; "
                     "%s -q '*.zip' banner.txt" % RELEASE)
        pid = t.program_pid()
        wait_until(lambda: writing(pid, "/dev/pts/"), "the program waiting to write its lines")
        t.keys("C-z", "Enter")
        tty = t.pane_tty()
        wait_until(lambda: unread_input(tty) > 0, "the terminal taking the Ctrl-Z")
        fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            termios.tcflow(fd, termios.TCOON)
        finally:
            os.close(fd)
        t.wait_text("Stopped")
        self.assertTrue(every_thread_stopped(pid))
        # Stopped, every thread of it: nothing moves, and every archive is whole, the old comment
        # or the new one, the new ones first (the batch goes in name order).
        during = comments()
        self.assertTrue(every_thread_stopped(pid))
        self.assertEqual(comments(), during)
        done = during.count(stamped)
        self.assertEqual(during.count(OLD), count - done)
        self.assertTrue(0 < done < count, "stopped after %d of %d archives" % (done, count))
        print("\nstopped after %d of %d archives" % (done, count), flush=True)
        self.assertEqual(during, [stamped] * done + [OLD] * (count - done))
        for path in archives[done - 1:done + 1]:  # the last one written and the next
            self.assertEqual(run(["unzip", "-tqq", path])[0], 0, path)
        self.command(t, "fg")
        self.assertEqual(self.exit_status(t, pid), 0)
        self.assertEqual(comments(), [stamped] * count)
        for path in archives:
            with zipfile.ZipFile(path) as archive:
                self.assertIsNone(archive.testzip(), path)
        for path in (archives[0], archives[done - 1], archives[done], archives[-1]):
            self.assertEqual(run(["unzip", "-tqq", path])[0], 0, path)
            if have("7zz"):
                self.assertEqual(run(["7zz", "t", path])[0], 0, path)

    def test_a_banner_typed_on_the_terminal_stops_at_once(self):
        archive = make_zip(self.path("a.zip"), comment=OLD)
        t = self.shell()
        self.command(t, "%s -q a.zip -" % RELEASE)
        pid = t.program_pid()
        # The first line typed and read (the terminal drops unread input at a signal key): the
        # program waits in its next read.
        wait_until(lambda: in_the_foreground_reading(pid), "the program reading the terminal")
        read_before = bytes_read(pid)
        self.command(t, "first line")
        wait_until(lambda: bytes_read(pid) >= read_before + len("first line\n") and in_the_foreground_reading(pid),
                   "the first line read")
        # The read gives way to Ctrl-Z with no more typed: else the shell would never say Stopped.
        self.assertEqual(self.stop(t), pid)
        self.assertEqual(zip_comment(archive), OLD)
        self.command(t, "fg")
        # Typed only once the program has the terminal again and reads it: typed earlier, the
        # line could reach the shell.
        wait_until(lambda: in_the_foreground_reading(pid), "the program reading the terminal after fg")
        self.command(t, "second line")
        t.keys("C-d")  # once: a second one would reach the shell and end it
        self.assertEqual(self.exit_status(t, pid), 0)
        self.assertEqual(zip_comment(archive), SIGNATURE + b"first line\r\nsecond line\r\n")
        self.assertEqual(run(["unzip", "-tqq", archive])[0], 0)


if __name__ == "__main__":
    unittest.main()
