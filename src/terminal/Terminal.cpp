#include "terminal/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/Renderer.h"
#include "terminal/Screen.h"

namespace {

// What came and is not reported yet (TakeTerminalEvent).
volatile sig_atomic_t BreakSignal = 0;  // SIGINT, SIGTERM or SIGHUP waiting to end the program
volatile sig_atomic_t SuspendFlag = 0;  // SIGTSTP: to stop
volatile sig_atomic_t ResumeFlag = 0;   // SIGCONT: gone on after a stop, to repaint
volatile sig_atomic_t ResizeFlag = 0;   // SIGWINCH: to repaint
bool RepaintWanted = false;             // Ctrl-L: to repaint the whole screen before the next wait
int WakePipe[2] = {-1, -1};             // written by the handlers, so that a wait wakes up

termios SavedModes{};
volatile sig_atomic_t RawActive = 0;

// The signals that end the program without a chance to run its own exit path (SIGQUIT, and the
// crashes); their handler restores the terminal and lets the signal act as it would have.
constexpr int FatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction PreviousActions[NSIG];  // what each of them did before (the default, or a sanitizer's)

// What the terminal is told on an emergency exit: the colours reset, and in the editor the cursor
// to the screen's last row (a terminal without the alternate screen keeps the editor's picture:
// what follows goes below it), its modes back (ScreenModesOff, the shell's screen among them) and
// a line break, so that the shell's message and prompt stand on a line of their own.
constexpr char ColourReset[] = "\x1b[0m";
constexpr char LineBreak[] = "\r\n";
// "ESC [ row ; 1 H" for the screen's last row: built from ScreenRows at compile time, since the
// handler can build nothing (on a terminal of fewer rows it goes to the last it has).
constexpr int DecimalDigits(int n) { return n < 10 ? 1 : 1 + DecimalDigits(n / 10); }
struct LastRowText {
    char text[sizeof("\x1b[;1H") + DecimalDigits(ScreenRows)] = {};
};
constexpr LastRowText ToLastRow = [] {
    LastRowText last;
    size_t at = 0;
    for (char ch : std::string_view("\x1b[")) last.text[at++] = ch;
    int power = 1;
    while (ScreenRows / power >= 10) power *= 10;
    for (; power > 0; power /= 10) last.text[at++] = static_cast<char>('0' + ScreenRows / power % 10);
    for (char ch : std::string_view(";1H")) last.text[at++] = ch;
    return last;
}();

void OnSignal(int signal) {
    int saved = errno;
    switch (signal) {
        case SIGTSTP: SuspendFlag = 1; break;
        case SIGCONT: ResumeFlag = 1; break;
        case SIGWINCH: ResizeFlag = 1; break;
        default:
            if (BreakSignal == 0) BreakSignal = signal;
    }
    if (WakePipe[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(WakePipe[1], &byte, 1);
    }
    errno = saved;
}

template <size_t N>
void WriteNow(const char (&text)[N]) {
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, text, N - 1);
}

// Async-signal-safe only: tcsetattr, write, and the renderer's mode as a handler may read it.
void EmergencyRestore() {
    ConsoleMode mode = ModeOnTerminal();
    if (mode == ConsoleMode::Stream || mode == ConsoleMode::Screen) WriteNow(ColourReset);
    if (mode == ConsoleMode::Screen) {
        WriteNow(ToLastRow.text);
        WriteNow(ScreenModesOff);
        WriteNow(LineBreak);
    }
    if (RawActive) ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
}

void OnFatalSignal(int signal) {
    EmergencyRestore();
    // The signal comes again as soon as this handler returns (it is blocked meanwhile; a fault
    // repeats its instruction), and then does what it did before: exit code and core as usual.
    ::sigaction(signal, &PreviousActions[signal], nullptr);
    ::raise(signal);
}

// OnSignal for signal. Without SA_RESTART: a read waiting on the terminal or a pipe comes back
// with EINTR, and its caller acts on what came (Ctrl-Z while a banner is typed stops at once).
void Catch(int signal) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

bool SetRaw() {
    termios raw = SavedModes;
    // No echo, no line editing, no output post-processing, no XON/XOFF; ISIG stays on so that
    // Ctrl-C, Ctrl-Z and Ctrl-\ still reach the program as signals.
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
}

void DrainWakePipe() {
    char buf[64];
    while (::read(WakePipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace

void InstallSignalHandlers() {
    if (WakePipe[0] < 0 && ::pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) Catch(signal);
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

void GuardTerminal() {
    Catch(SIGWINCH);
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int signal : FatalSignals) {
        // Asked again (the editor's modes after the colours): the handler must not become what
        // the signal did before, or it would raise itself for ever.
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == OnFatalSignal) continue;
        ::sigaction(signal, &fatal, &PreviousActions[signal]);
    }
}

int TakeBreakSignal() {
    int signal = BreakSignal;
    if (signal != 0) BreakSignal = 0;  // else a signal coming right now would be lost
    return signal;
}

int PendingBreakSignal() { return BreakSignal; }

void RaiseBreakForTest(int signal) { BreakSignal = signal; }

void RequestRepaint() { RepaintWanted = true; }

TerminalEvent TakeTerminalEvent() {
    if (BreakSignal != 0) return TerminalEvent::Break;
    if (SuspendFlag) {
        SuspendFlag = 0;
        return TerminalEvent::Suspend;
    }
    if (ResumeFlag || ResizeFlag) {
        ResumeFlag = 0;
        ResizeFlag = 0;
        RepaintWanted = false;
        return TerminalEvent::Resized;
    }
    if (RepaintWanted) {
        RepaintWanted = false;
        return TerminalEvent::Repaint;
    }
    return TerminalEvent::None;
}

bool TakeSuspendRequest() {
    if (!SuspendFlag) return false;
    SuspendFlag = 0;
    return true;
}

void StopProgram(ConsoleMode mode) {
    bool wasRaw = RawActive;
    // Meanwhile the terminal is the shell's: its own colours and modes, as the program found it.
    SetConsoleMode(ConsoleMode::Plain);
    if (wasRaw) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedModes);
    // Raised while held, so that it is one stop with any SIGTSTP held already (a safe point stops
    // right behind HoldSignals, at the start of a write), then let through: the program stops
    // there until SIGCONT. The mask is then as it was.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &stop, &before);
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    Catch(SIGTSTP);
    if (wasRaw) {
        ::tcgetattr(STDIN_FILENO, &SavedModes);
        [[maybe_unused]] const bool raw = SetRaw();  // not taken: the next key read says how the terminal is
    }
    SetConsoleMode(mode);
    // The caller's repaint now answers the resume, and any resize or repaint asked for meanwhile.
    ResumeFlag = 0;
    ResizeFlag = 0;
    RepaintWanted = false;
}

bool EnterRawMode() {
    if (RawActive) return true;
    GuardTerminal();
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &SavedModes) != 0) return false;
    if (!SetRaw()) {
        const int err = errno;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);  // a change that was taken in part goes back
        errno = err;
        return false;
    }
    RawActive = 1;
    return true;
}

void LeaveRawMode() {
    if (!RawActive) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedModes);
    RawActive = 0;
}

bool TerminalCanPlaceCursor() {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool TerminalSize(int& cols, int& rows) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    cols = size.ws_col;
    rows = size.ws_row;
    return true;
}

uint8_t TerminalEraseChar() {
    termios modes{};
    if (::tcgetattr(STDIN_FILENO, &modes) != 0) return 127;
    cc_t erase = RawActive ? SavedModes.c_cc[VERASE] : modes.c_cc[VERASE];
    return erase == _POSIX_VDISABLE ? 127 : static_cast<uint8_t>(erase);
}

void ShowNotice(std::string_view text) {
    std::string notice = "\x1b[0m\x1b[H\x1b[2J" + std::string(text);
    [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, notice.data(), notice.size());
}

void WriteLineBreak() { [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, "\r\n", 2); }

TerminalRead ReadTerminalInput(unsigned char* buf, size_t size, int timeoutMs) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        int ready = ::poll(fds, WakePipe[0] >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {0, TerminalEvent::Failed, errno};
        if (fds[1].revents & POLLIN) {
            DrainWakePipe();
            TerminalEvent event = TakeTerminalEvent();
            if (event != TerminalEvent::None) return {0, event};
            continue;
        }
        if (ready <= 0) return {};
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = ::read(STDIN_FILENO, buf, size);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return {0, TerminalEvent::HungUp};
            return {static_cast<size_t>(got), TerminalEvent::None};
        }
    }
}
