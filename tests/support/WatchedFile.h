// One file watched through the file layer's system-call seam (Sys): the calls made on it are
// recorded, one of them can be made to fail, and a test's hooks run before them, to act as another
// program would. The fakes go in when the object is made and the real calls come back when it
// goes, also when a test fails half-way. One at a time.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/Files.h"
#include "support/TestSupport.h"

class WatchedFile {
public:
    // The calls made on an open descriptor (an open has none yet: it is watched by its path, or,
    // opened by its name in a directory, by being the file the path names).
    enum Kind { Fstat, Pread, Read, Pwrite, Ftruncate, Close, Fdatasync, Lock };
    struct Call {
        Kind kind;
        int nth;      // 1 for the first call of its kind
        uint64_t at;  // where a pread or pwrite goes; the length a cut leaves
        size_t count;
    };
    using Hook = std::function<void(const Call& call)>;
    // In place of an errno: the failing read returns 0 bytes, as if the file ended there.
    static constexpr int ShortRead = 0;

    explicit WatchedFile(std::string path);
    ~WatchedFile();
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    // The nth call of kind fails with err (a close closes the file all the same, as Linux does).
    void Fail(Kind kind, int nth, int err = EIO) {
        failKind_ = kind;
        failNth_ = nth;
        failErrno_ = err;
    }
    // Every read, write and barrier is first interrupted by a signal (EINTR), once: the file layer
    // makes it again. The interrupted attempts are not recorded.
    void InterruptEveryCall() { interruptAll_ = true; }
    // Runs hook before every call of kind, once the call is recorded and before it fails or is made.
    void Before(Kind kind, Hook hook) { hooks_.emplace_back(kind, std::move(hook)); }

    const std::string& Path() const { return path_; }
    const std::vector<Call>& Calls() const { return calls_; }  // in the order they were made
    int Count(Kind kind) const;

private:
    friend struct WatchedCalls;
    // Records a call on the watched file and runs its hooks; gives what it returns in place of the
    // real call (errno set), or nothing when the real call is to be made.
    std::optional<ssize_t> Instead(Kind kind, int fd, uint64_t at, size_t count);

    Restore<FileCalls> restore_{Sys};
    FileCalls real_ = Sys;
    std::string path_;
    int fd_ = -1;
    std::vector<Call> calls_;
    std::vector<std::pair<Kind, Hook>> hooks_;
    Kind failKind_ = Fstat;
    int failNth_ = 0;  // none
    int failErrno_ = EIO;
    bool interruptAll_ = false;
    bool interrupted_ = false;  // the call in progress got its EINTR already
};
