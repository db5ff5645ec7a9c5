// What the terminal reports to the console when signals come: the order the console acts in, and
// which reports one repaint answers.
#include <gtest/gtest.h>

#include <csignal>

#include "terminal/Terminal.h"

namespace {

// The program's handlers while the object lives; the test process's own ones afterwards.
class Handlers {
public:
    Handlers() {
        for (int i = 0; i < Count; ++i) ::sigaction(Signals[i], nullptr, &before_[i]);
        InstallSignalHandlers();
        GuardTerminal();
        while (TakeTerminalEvent() != TerminalEvent::None) TakeBreakSignal();  // nothing left over
    }
    ~Handlers() {
        for (int i = 0; i < Count; ++i) ::sigaction(Signals[i], &before_[i], nullptr);
    }
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
    static constexpr int Count = sizeof Signals / sizeof Signals[0];
    struct sigaction before_[Count] {};
};

TEST(TerminalEvents, TheMostUrgentFirstAndOneRepaintForSeveralAsks) {
    Handlers handlers;
    struct sigaction tstp {};
    ::sigaction(SIGTSTP, nullptr, &tstp);
    ASSERT_NE(tstp.sa_handler, SIG_DFL) << "SIGTSTP would stop the tests";

    ::raise(SIGWINCH);
    RequestRepaint();
    ::raise(SIGTSTP);
    RaiseBreakForTest(SIGTERM);
    // The break first, and again until it is taken: nothing else is acted on before the end.
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Break);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Break);
    EXPECT_EQ(TakeBreakSignal(), SIGTERM);
    EXPECT_EQ(TakeBreakSignal(), 0);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Suspend);
    // The resize's repaint answers Ctrl-L's too.
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Resized);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::None);

    RequestRepaint();
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Repaint);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::None);
    // A stop taken at a safe point of the run (CheckBreak) is not reported again to the editor's
    // wait: one Ctrl-Z, one stop.
    ::raise(SIGTSTP);
    EXPECT_TRUE(TakeSuspendRequest());
    EXPECT_FALSE(TakeSuspendRequest());
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::None);
    // Going on after a stop is reported as a resize: the terminal may have changed meanwhile.
    ::raise(SIGCONT);
    ::raise(SIGWINCH);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::Resized);
    EXPECT_EQ(TakeTerminalEvent(), TerminalEvent::None);
}

}  // namespace
