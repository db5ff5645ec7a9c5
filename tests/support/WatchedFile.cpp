#include "support/WatchedFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The calls in Sys are plain function pointers, which cannot capture: the fakes reach the
// WatchedFile in force through this one pointer, set while it lives.
WatchedFile* Active = nullptr;

}  // namespace

// The fakes put into Sys: each asks the watch whether the call is made, then makes the real one.
struct WatchedCalls {
    template <typename Real>
    static auto Pass(WatchedFile::Kind kind, int fd, uint64_t at, size_t count, Real real) -> decltype(real()) {
        if (auto instead = Active->Instead(kind, fd, at, count)) return decltype(real())(*instead);
        return real();
    }
    static int Open(const char* path, int flags) {
        int fd = Active->real_.open(path, flags);
        if (Active->path_ == path) Active->fd_ = fd;
        return fd;
    }
    // A match of a directory search is opened by its name in the directory: it is the watched
    // file when it is the file the watched path names.
    static int Openat(int dirfd, const char* name, int flags) {
        int fd = Active->real_.openat(dirfd, name, flags);
        struct stat opened {};
        struct stat watched {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && ::stat(Active->path_.c_str(), &watched) == 0 &&
            opened.st_dev == watched.st_dev && opened.st_ino == watched.st_ino)
            Active->fd_ = fd;
        return fd;
    }
    static int Fstat(int fd, struct stat* st) {
        return Pass(WatchedFile::Fstat, fd, 0, 0, [&] { return Active->real_.fstat(fd, st); });
    }
    static ssize_t Pread(int fd, void* buf, size_t count, off_t offset) {
        return Pass(WatchedFile::Pread, fd, uint64_t(offset), count,
                    [&] { return Active->real_.pread(fd, buf, count, offset); });
    }
    static ssize_t Read(int fd, void* buf, size_t count) {
        return Pass(WatchedFile::Read, fd, 0, count, [&] { return Active->real_.read(fd, buf, count); });
    }
    static ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset) {
        return Pass(WatchedFile::Pwrite, fd, uint64_t(offset), count,
                    [&] { return Active->real_.pwrite(fd, buf, count, offset); });
    }
    static int Ftruncate(int fd, off_t length) {
        return Pass(WatchedFile::Ftruncate, fd, uint64_t(length), 0,
                    [&] { return Active->real_.ftruncate(fd, length); });
    }
    static int Close(int fd) {
        auto instead = Active->Instead(WatchedFile::Close, fd, 0, 0);
        int err = errno;
        if (fd == Active->fd_) Active->fd_ = -1;  // the number may come back for another file
        int done = Active->real_.close(fd);       // closed even when the close fails, as on Linux
        if (!instead) return done;
        errno = err;
        return int(*instead);
    }
    static int Fdatasync(int fd) {
        return Pass(WatchedFile::Fdatasync, fd, 0, 0, [&] { return Active->real_.fdatasync(fd); });
    }
    static int Lock(int fd) {
        return Pass(WatchedFile::Lock, fd, 0, 0, [&] { return Active->real_.lock(fd); });
    }
};

WatchedFile::WatchedFile(std::string path) : path_(std::move(path)) {
    if (Active != nullptr) throw std::logic_error("one watched file at a time");
    Active = this;
    Sys = real_;
    Sys.open = WatchedCalls::Open;
    Sys.openat = WatchedCalls::Openat;
    Sys.fstat = WatchedCalls::Fstat;
    Sys.pread = WatchedCalls::Pread;
    Sys.read = WatchedCalls::Read;
    Sys.pwrite = WatchedCalls::Pwrite;
    Sys.ftruncate = WatchedCalls::Ftruncate;
    Sys.close = WatchedCalls::Close;
    Sys.fdatasync = WatchedCalls::Fdatasync;
    Sys.lock = WatchedCalls::Lock;
}

WatchedFile::~WatchedFile() { Active = nullptr; }  // restore_ then puts the calls back

int WatchedFile::Count(Kind kind) const {
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) { return call.kind == kind; }));
}

std::optional<ssize_t> WatchedFile::Instead(Kind kind, int fd, uint64_t at, size_t count) {
    if (fd < 0 || fd != fd_) return std::nullopt;
    if (interruptAll_ && (kind == Pread || kind == Read || kind == Pwrite || kind == Fdatasync)) {
        interrupted_ = !interrupted_;
        if (interrupted_) {
            errno = EINTR;
            return -1;
        }
    }
    const Call call{kind, Count(kind) + 1, at, count};
    calls_.push_back(call);
    for (const auto& [hooked, hook] : hooks_)
        if (hooked == kind) hook(call);
    if (kind != failKind_ || call.nth != failNth_) return std::nullopt;
    if (failErrno_ == ShortRead) return 0;
    errno = failErrno_;
    return -1;
}
