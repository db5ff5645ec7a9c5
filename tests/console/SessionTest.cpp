// Ctrl-Z in banner mode: the run stops at a safe point, never between the first write of an archive
// and its last, and goes on after SIGCONT. Each run is a child process in a process group of its
// own, so that the stop stops the run and not the tests; the test reads the archive while the run
// is stopped, and may change it as another program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "comment/Lines.h"
#include "console/Session.h"
#include "files/Files.h"
#include "support/Archives.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"
#include "terminal/Terminal.h"

namespace {

const std::string Banner = "Stopped and gone on\r\n";
std::string Stamped() { return std::string(Signature) + Banner; }

struct StopCase {
    const char* what;
    WatchedFile::Kind before;  // SIGTSTP comes right before the first call of this kind on the archive
    bool changeWhileStopped;   // another program writes into the entry's data meanwhile
    std::string whileStopped;  // the archive's comment while the run is stopped
    std::string says;          // how the archive's line ends
    std::string after;         // the archive's comment at the end
};

// The child: the whole program on the archive, as its entry wires the signals; the exit code is
// the program's, what it printed goes into a file.
[[noreturn]] void RunChild(const StopCase& c, const std::string& archive, const std::string& banner,
                           const std::string& printed) {
    ::setpgid(0, 0);
    InstallSignalHandlers();
    int code = 0;
    {
        WatchedFile watch(archive);
        bool raised = false;
        watch.Before(c.before, [&raised](const WatchedFile::Call&) {
            if (!raised) ::raise(SIGTSTP);  // as Ctrl-Z: the handler notes it, or it waits while held
            raised = true;
        });
        code = RunWithKeys({"-q", archive, banner}, "");
    }
    WriteBytes(printed, Output);
    ::_exit(code);
}

TEST(StopInBannerMode, AtASafePointAndOnAfterSigcont) {
    // clang-format off
    const StopCase cases[] = {
        {"Ctrl-Z as the archive is opened: stopped before it is read, then stamped",
         WatchedFile::Lock, false, "old", "Updating  \n", Stamped()},
        {"the archive changed while the run was stopped: the last look before the write sees it",
         WatchedFile::Lock, true, "old", "Changed while being read.\n", "old"},
        {"Ctrl-Z at the archive's one read: stopped at the start of the write, the signals held already",
         WatchedFile::Pread, false, "old", "Updating  \n", Stamped()},
        {"the same, the archive changed meanwhile: refused",
         WatchedFile::Pread, true, "old", "Changed while being read.\n", "old"},
        {"Ctrl-Z during the write: held to its end, stopped with the archive whole",
         WatchedFile::Pwrite, false, Stamped(), "Updating  \n", Stamped()},
    };
    // clang-format on
    for (const StopCase& c : cases) {
        TempDir dir;
        const std::string archive = dir.File("a.zip"), banner = dir.File("banner.txt"), printed = dir.File("printed");
        WriteBytes(archive, StoredArchive({{"a.txt", "alpha", ""}}, "old"));
        WriteBytes(banner, Banner);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) RunChild(c, archive, banner, printed);

        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child) << c.what;
        ASSERT_TRUE(WIFSTOPPED(status)) << c.what << ": the run never stopped";
        EXPECT_EQ(WSTOPSIG(status), SIGTSTP) << c.what;
        EXPECT_EQ(ArchiveComment(ReadBytes(archive)), c.whileStopped) << c.what;
        if (c.changeWhileStopped) {
            EXPECT_TRUE(WaitPastFileTimes(archive));
            const int fd = ::open(archive.c_str(), O_WRONLY);
            EXPECT_EQ(::pwrite(fd, "A", 1, 35), 1);  // the first byte of the entry's data
            ::close(fd);
        }
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child) << c.what;
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        // A skip (the archive changed while the run was stopped) is exit code 3.
        EXPECT_EQ(WEXITSTATUS(status), c.says.starts_with("Updating") ? 0 : 3) << c.what;
        const std::string output = ReadBytes(printed);
        EXPECT_NE(output.find("a.zip,  " + c.says), std::string::npos) << c.what << "\n" << output;
        EXPECT_EQ(ArchiveComment(ReadBytes(archive)), c.after) << c.what;
    }
}

}  // namespace
