#include "files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

static_assert(sizeof(off_t) == 8, "positions past 4 GiB need a 64-bit off_t");

namespace {

bool StandardInputClosed = false;  // the program was started without a standard input

int RealOpen(const char* path, int flags) { return ::open(path, flags); }
int RealOpenAt(int dirfd, const char* name, int flags) { return ::openat(dirfd, name, flags); }
int RealDuplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// An open file description lock (not a classic POSIX one, which any close of the file by this
// process would drop): it conflicts with the locks of other runs and with the POSIX record locks
// other programs take (lockf, fcntl, Java's FileLock), on local and network file systems alike.
int RealLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from byte 0 to the end, however far the file grows
    return ::fcntl(fd, F_OFD_SETLK, &whole);
}

sigset_t SavedMask;  // the signal mask before HoldSignals
bool SignalsHeld = false;

struct ErrnoCode {
    int err;
    uint16_t code;
};

// errno values and the DOS numbers shown for them; anything else is 31, general failure.
constexpr ErrnoCode ErrnoCodes[] = {
    {ENOENT, 2},        // file not found (3 when a directory on the way is missing)
    {ENOTDIR, 3},       // path not found
    {ENAMETOOLONG, 3},  //
    {ELOOP, 3},         //
    {EMFILE, 4},        // too many open files
    {ENFILE, 4},        //
    {EACCES, 5},        // access denied
    {EPERM, 5},         //
    {EISDIR, 5},        //
    {EROFS, 5},         //
    {ETXTBSY, 5},       //
    {EBADF, 6},         // invalid handle
    {ENOMEM, 8},        // insufficient memory
    {EINVAL, 13},       // invalid data
    {ENXIO, 15},        // invalid drive
    {ENODEV, 15},       //
    {ESPIPE, 25},       // seek error
    {EOVERFLOW, 25},    //
    {EIO, 30},          // read fault
    {EAGAIN, 32},       // sharing violation
    {EBUSY, 32},        //
    {ENOSPC, 39},       // disk full
    {EFBIG, 39},        //
    {EDQUOT, 39},       //
};

// The DOS-like number for an errno value.
uint16_t DosErrorCode(int err) {
    for (const auto& entry : ErrnoCodes)
        if (entry.err == err) return entry.code;
    return 31;
}

// A failure the system reported.
FileFailure FailureOf(int err) { return FileFailure{DosErrorCode(err), err}; }
// A failure the layer itself decided on, with the errno that says it best (or none).
FileFailure Refused(uint16_t code, int err = 0) { return FileFailure{code, err}; }
constexpr FileFailure NoFailure{};

bool DirectoryOfMissing(const std::string& name) {
    auto slash = name.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(name.substr(0, slash).c_str(), &st) != 0;
}

FileFailure OpenFailure(const std::string& name, int err) {
    return err == ENOENT && DirectoryOfMissing(name) ? Refused(3, err) : FailureOf(err);
}

}  // namespace

namespace {
int RealRingSetup(unsigned entries, io_uring_params* params) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}
int RealRingEnter(int ring, unsigned submit, unsigned wait, unsigned flags) {
    return static_cast<int>(::syscall(__NR_io_uring_enter, ring, submit, wait, flags, nullptr, 0));
}

int RealAdvise(int fd, off_t offset, off_t length) { return ::posix_fadvise(fd, offset, length, POSIX_FADV_WILLNEED); }

// A read that takes only what the cache holds: it fails with EAGAIN rather than wait for the disk.
bool RealCached(int fd, off_t offset) {
    char byte = 0;
    iovec one{&byte, 1};
    return ::preadv2(fd, &one, 1, offset, RWF_NOWAIT) == 1;
}

constexpr FileCalls RealCalls{RealOpen,      RealOpenAt, ::fstat,     ::pread,   ::read,        ::pwrite,
                              ::ftruncate,   ::close,    ::fdatasync, RealLock,  RealRingSetup, RealRingEnter,
                              RealDuplicate, ::readdir,  RealAdvise,  RealCached};
}  // namespace

FileCalls Sys = RealCalls;

void ResetFileCalls() { Sys = RealCalls; }

std::string FailureText(const FileFailure& failure, std::string_view fallback) {
    if (failure.err != 0) return std::strerror(failure.err);
    return std::string(fallback);
}

DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd >= 0) Sys.close(fd);
    fd = std::exchange(other.fd, -1);
    pos = other.pos;
    size = other.size;
    sequential = other.sequential;
    terminal = other.terminal;
    modified = other.modified;
    changed = other.changed;
    id = other.id;
    return *this;
}

DosFile::~DosFile() {
    if (fd >= 0) Sys.close(fd);
}

DosDirectory::DosDirectory(DosDirectory&& other) noexcept { *this = std::move(other); }

DosDirectory& DosDirectory::operator=(DosDirectory&& other) noexcept {
    if (this == &other) return *this;
    if (fd >= 0) Sys.close(fd);
    fd = std::exchange(other.fd, -1);
    path = std::move(other.path);
    return *this;
}

DosDirectory::~DosDirectory() {
    if (fd >= 0) Sys.close(fd);
}

namespace {

// What is not a regular file is refused before it is opened: a socket cannot be opened at all
// (ENXIO, not 5), and opening a device can act on it (a tape rewinds, a modem hangs up).
FileFailure NoRegularFile(const struct stat& st) { return Refused(5, S_ISDIR(st.st_mode) ? EISDIR : 0); }

// The flags of every archive open. O_NONBLOCK: a FIFO put in the name's place since the look
// must not hang before it is refused below.
constexpr int ArchiveOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The steps after the open of an archive: the lock (for writing), the look at what was opened,
// and the file kept, or the descriptor closed and the failure given.
FileFailure TakeArchiveDescriptor(DosFile& file, int fd, bool forWriting) {
    // Held by another: refused at once, never waited for. A file system that keeps no locks
    // (ENOLCK, EINVAL, ...) leaves the archive unlocked; the second look before writing still
    // notices a change.
    if (forWriting && Sys.lock(fd) != 0 && (errno == EAGAIN || errno == EACCES)) {
        const FileFailure held = Refused(SharingViolation, errno);
        Sys.close(fd);
        return held;
    }
    struct stat st {};
    if (Sys.fstat(fd, &st) != 0) {
        const FileFailure failure = FailureOf(errno);
        Sys.close(fd);
        return failure;
    }
    // Only regular files are archives; a clear owner-write bit is the read-only attribute,
    // which binds the superuser too.
    if (!S_ISREG(st.st_mode) || (forWriting && (st.st_mode & S_IWUSR) == 0)) {
        Sys.close(fd);
        return Refused(5, S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : 0);
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
    file.id = FileId{st.st_dev, st.st_ino};
    return NoFailure;
}

FileFailure OpenNamedArchive(DosFile& file, const std::string& name, bool forWriting) {
    file = DosFile{};
    if (name.empty() || name[0] != '/') return Refused(3);
    struct stat named {};
    if (::stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return NoRegularFile(named);
    int fd = Sys.open(name.c_str(), forWriting ? ArchiveOpenFlags : (ArchiveOpenFlags & ~O_RDWR) | O_RDONLY);
    if (fd < 0) return OpenFailure(name, errno);
    return TakeArchiveDescriptor(file, fd, forWriting);
}

}  // namespace

FileFailure OpenArchiveFile(DosFile& file, const std::string& name) { return OpenNamedArchive(file, name, true); }

FileFailure OpenArchiveForReading(DosFile& file, const std::string& name) {
    return OpenNamedArchive(file, name, false);
}

// A match is opened through the directory that was listed, never through a link: a link in a
// folder another user can write would otherwise let that user point the run at any archive the
// run may write. A name listed as a regular file needs no look before the open: a swap since then
// is as possible after the look as before it, and O_NOFOLLOW and the check after the open still
// hold.
FileFailure OpenListedArchive(DosFile& file, const DosDirectory& directory, const FoundName& match) {
    file = DosFile{};
    if (directory.path.empty() || directory.path[0] != '/') return Refused(3);
    const std::string full = (directory.path == "/" ? "" : directory.path) + "/" + match.name;
    struct stat named {};
    if (!match.regular && ::fstatat(directory.fd, match.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(named.st_mode)) return Refused(ChangedSinceListed, ELOOP);
        if (!S_ISREG(named.st_mode)) return NoRegularFile(named);
    }
    int fd = Sys.openat(directory.fd, match.name.c_str(), ArchiveOpenFlags | O_NOFOLLOW);
    // The name is one component: ELOOP under O_NOFOLLOW says that it is a link now.
    if (fd < 0 && errno == ELOOP) return Refused(ChangedSinceListed, ELOOP);
    if (fd < 0) return OpenFailure(full, errno);
    return TakeArchiveDescriptor(file, fd, true);
}

namespace {

// A text file's descriptor is kept when it can be looked at and is no directory; else it is
// closed and the failure given.
FileFailure KeepTextDescriptor(int fd, struct stat& st) {
    if (Sys.fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) return NoFailure;
    const FileFailure failure = S_ISDIR(st.st_mode) ? Refused(5, EISDIR) : FailureOf(errno);
    Sys.close(fd);
    return failure;
}

}  // namespace

FileFailure OpenTextFile(DosFile& file, const std::string& name) {
    file = DosFile{};
    if (name.empty() || name[0] != '/') return Refused(3);
    int fd = Sys.open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return OpenFailure(name, errno);
    struct stat st {};
    if (const FileFailure failure = KeepTextDescriptor(fd, st)) return failure;
    file.fd = fd;
    file.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    file.sequential = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    file.terminal = S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
    return NoFailure;
}

void ReserveStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDIN_FILENO) StandardInputClosed = true;
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

FileFailure OpenStandardInput(DosFile& file) {
    file = DosFile{};
    if (StandardInputClosed) return Refused(6, EBADF);
    // A copy of the descriptor, so that closing the banner leaves standard input as it was.
    int fd = Sys.duplicate(STDIN_FILENO);
    if (fd < 0) return FailureOf(errno);
    struct stat st {};
    if (const FileFailure failure = KeepTextDescriptor(fd, st)) return failure;
    file.fd = fd;
    // Read from where it stands, even a regular file: a script may have read part of it already.
    file.sequential = true;
    file.terminal = S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
    return NoFailure;
}

Transfer ReadFile(DosFile& file, void* buf, uint32_t count, StopCheck stop) {
    Transfer read;
    if (file.fd < 0) {
        read.failure = Refused(6, EBADF);
        return read;
    }
    auto* bytes = static_cast<unsigned char*>(buf);
    while (read.count < count) {
        if (stop != nullptr && stop() != 0) {
            read.failure = Refused(Interrupted, EINTR);
            break;
        }
        const uint32_t done = read.count;
        ssize_t got = file.sequential ? Sys.read(file.fd, bytes + done, count - done)
                                      : Sys.pread(file.fd, bytes + done, count - done, off_t(file.pos) + done);
        if (got < 0 && errno == EINTR) continue;  // stop is asked first
        if (got < 0) read.failure = FailureOf(errno);
        if (got <= 0) break;
        read.count += static_cast<uint32_t>(got);
        // A regular file comes short only at its end; a terminal hands over a line a read, and
        // waiting for more would make the user type the end-of-file twice.
        if (!file.sequential || file.terminal) break;
    }
    file.pos += read.count;
    return read;
}

Transfer ReadAt(DosFile& file, uint64_t pos, void* buf, uint32_t count) {
    file.pos = pos;
    return ReadFile(file, buf, count);
}

void AdviseRead(DosFile& file, uint64_t pos, uint32_t count) {
    if (file.fd >= 0) Sys.advise(file.fd, off_t(pos), off_t(count));
}

bool InCache(DosFile& file, uint64_t pos) { return file.fd >= 0 && Sys.cached(file.fd, off_t(pos)); }

Transfer WriteAt(DosFile& file, uint64_t pos, const void* buf, uint32_t count) {
    Transfer written;
    if (file.fd < 0) {
        written.failure = Refused(6, EBADF);
        return written;
    }
    const auto* bytes = static_cast<const unsigned char*>(buf);
    while (written.count < count) {
        const uint32_t done = written.count;
        ssize_t put = Sys.pwrite(file.fd, bytes + done, count - done, off_t(pos) + done);
        if (put < 0 && errno == EINTR) continue;  // never ended half-way through a comment
        if (put < 0) written.failure = FailureOf(errno);
        if (put <= 0) break;
        written.count += static_cast<uint32_t>(put);
    }
    // A write that took nothing and named no failure (a full disk says ENOSPC) came short all the same.
    if (written.count < count && !written.failure) written.failure = FailureOf(EIO);
    file.pos = pos + written.count;
    file.size = std::max<uint64_t>(file.size, file.pos);
    return written;
}

FileFailure TruncateFile(DosFile& file, uint64_t size) {
    if (file.fd < 0) return Refused(6, EBADF);
    if (Sys.ftruncate(file.fd, off_t(size)) != 0) return FailureOf(errno);
    file.size = size;
    return NoFailure;
}

FileFailure SyncFile(DosFile& file) {
    if (file.fd < 0) return Refused(6, EBADF);
    int done;
    do {
        done = Sys.fdatasync(file.fd);
    } while (done != 0 && errno == EINTR);
    return done != 0 ? FailureOf(errno) : NoFailure;
}

namespace {

// The largest group a barrier covers: a ring of this many entries takes every file of it at once.
constexpr unsigned RingEntries = 256;
// The pool's threads: enough to keep the disk's queue full, few enough to start in microseconds.
constexpr size_t PoolThreads = 32;

// The kernel's submission and completion rings, set up at the first barrier over many files and
// kept to the end of the run. fd: -2 before the first try, -1 where the system has no ring, refuses
// one, or failed a wait on it (the pool stands in then).
struct Ring {
    int fd = -2;
    int (*setup)(unsigned, io_uring_params*) = nullptr;  // the call that set it up
    unsigned* sqHead = nullptr;
    unsigned* sqTail = nullptr;
    unsigned sqMask = 0;
    unsigned* sqArray = nullptr;
    io_uring_sqe* sqes = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned cqMask = 0;
    io_uring_cqe* cqes = nullptr;
    uint32_t barriers = 0;  // the barriers made through it: each tags its entries with its number
};
Ring TheRing;

void* MapRing(size_t length, off_t offset) {
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, TheRing.fd, offset);
    return at == MAP_FAILED ? nullptr : at;
}

void GiveUpRing() {
    if (TheRing.fd >= 0) ::close(TheRing.fd);  // what was mapped stays mapped: a few pages, for the rest of the run
    TheRing.fd = -1;
}

// Sets the ring up once; false where there is none (ENOSYS, or EPERM under a seccomp filter).
bool RingReady() {
    // A test that puts in another call to set it up (one that fails) gets a new try.
    if (TheRing.setup != Sys.ringSetup) {
        GiveUpRing();
        TheRing = Ring{};
        TheRing.setup = Sys.ringSetup;
    }
    if (TheRing.fd != -2) return TheRing.fd >= 0;
    io_uring_params params{};
    TheRing.fd = Sys.ringSetup(RingEntries, &params);
    if (TheRing.fd < 0) {
        TheRing.fd = -1;
        return false;
    }
    const size_t sqLength = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const size_t cqLength = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
    auto* sq = static_cast<uint8_t*>(MapRing(single ? std::max(sqLength, cqLength) : sqLength, IORING_OFF_SQ_RING));
    auto* cq = single ? sq : static_cast<uint8_t*>(MapRing(cqLength, IORING_OFF_CQ_RING));
    void* sqes = MapRing(params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES);
    if (sq == nullptr || cq == nullptr || sqes == nullptr || params.sq_entries < RingEntries) {
        GiveUpRing();
        return false;
    }
    TheRing.sqHead = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
    TheRing.sqTail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    TheRing.sqMask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    TheRing.sqArray = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    TheRing.sqes = static_cast<io_uring_sqe*>(sqes);
    TheRing.cqHead = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
    TheRing.cqTail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
    TheRing.cqMask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    TheRing.cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
    return true;
}

// One fdatasync per file, made by a pool of threads, for the files whose entry in todo is true.
// They block every signal, so that a signal meant for the program reaches its own thread, which
// acts on it at its next safe point.
void SyncThroughPool(std::span<DosFile* const> files, const std::vector<bool>& todo,
                     std::vector<FileFailure>& failures) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            if (!todo[i]) continue;
            int done;
            do {
                done = Sys.fdatasync(files[i]->fd);
            } while (done != 0 && errno == EINTR);
            failures[i] = done != 0 ? FailureOf(errno) : NoFailure;
        }
    };
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);  // the threads start with this mask
    std::vector<std::thread> pool;
    const size_t threads = std::min<size_t>(PoolThreads, std::count(todo.begin(), todo.end(), true));
    for (size_t t = 0; t + 1 < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer do the work
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    work();  // this thread takes its share too
    for (auto& thread : pool) thread.join();
}

// One fdatasync per file through the ring, all submitted at once; a call that a signal interrupts
// is made again (the signal's handler has noted it; the caller acts on it afterwards). It comes
// back only when each file's wait is over: the entries the kernel did not take are withdrawn and
// the pool makes those files' barriers; a wait on the ring that fails gives the ring up for the
// run and has the pool make every file's barrier (a barrier through the pool ends after any still
// under way in the kernel). Each barrier tags its entries with its own number, so that an answer
// left over from an earlier barrier is never taken for one of its own.
void SyncThroughRing(std::span<DosFile* const> files, std::vector<FileFailure>& failures) {
    const auto count = static_cast<unsigned>(files.size());
    const uint64_t tag = uint64_t(++TheRing.barriers) << 32;
    const unsigned tail = *TheRing.sqTail;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned slot = (tail + i) & TheRing.sqMask;
        io_uring_sqe& entry = TheRing.sqes[slot];
        entry = io_uring_sqe{};
        entry.opcode = IORING_OP_FSYNC;
        entry.fd = files[i]->fd;
        entry.fsync_flags = IORING_FSYNC_DATASYNC;
        entry.user_data = tag | i;
        TheRing.sqArray[slot] = slot;
    }
    __atomic_store_n(TheRing.sqTail, tail + count, __ATOMIC_RELEASE);
    unsigned submitted = 0;
    while (submitted < count) {
        const int done = Sys.ringEnter(TheRing.fd, count - submitted, 0, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        submitted += static_cast<unsigned>(done);
    }
    // What the kernel did not take is withdrawn: it takes entries only inside a call, from its head.
    submitted = __atomic_load_n(TheRing.sqHead, __ATOMIC_ACQUIRE) - tail;
    __atomic_store_n(TheRing.sqTail, tail + submitted, __ATOMIC_RELEASE);
    if (submitted == 0) GiveUpRing();  // it takes nothing: the pool makes this barrier and the next
    std::vector<bool> answered(count, false);
    unsigned reaped = 0;
    bool waitFailed = false;
    while (reaped < submitted) {
        unsigned head = *TheRing.cqHead;
        const unsigned ready = __atomic_load_n(TheRing.cqTail, __ATOMIC_ACQUIRE);
        for (; head != ready; ++head) {
            const io_uring_cqe& done = TheRing.cqes[head & TheRing.cqMask];
            const uint64_t index = done.user_data & 0xFFFFFFFF;
            if ((done.user_data & ~uint64_t(0xFFFFFFFF)) != tag || index >= count || answered[index]) continue;
            answered[index] = true;
            ++reaped;
            if (done.res < 0) failures[index] = FailureOf(-done.res);
        }
        __atomic_store_n(TheRing.cqHead, head, __ATOMIC_RELEASE);
        if (reaped >= submitted) break;
        if (Sys.ringEnter(TheRing.fd, 0, 1, IORING_ENTER_GETEVENTS) < 0 && errno != EINTR) {
            waitFailed = true;
            break;
        }
    }
    if (waitFailed) GiveUpRing();
    std::vector<bool> unanswered(count);
    for (unsigned i = 0; i < count; ++i) unanswered[i] = !answered[i];
    SyncThroughPool(files, unanswered, failures);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

FileLook Looked(const DosFile& file, struct stat& st) {
    if (file.fd < 0) return FileLook{false, Refused(6, EBADF)};
    if (Sys.fstat(file.fd, &st) != 0) return FileLook{false, FailureOf(errno)};
    return FileLook{true, NoFailure};
}

}  // namespace

FileLook FileUnchanged(const DosFile& file) {
    struct stat st {};
    FileLook look = Looked(file, st);
    // The change time too: it moves with every write, and no program can set it back.
    if (look.unchanged)
        look.unchanged = static_cast<uint64_t>(st.st_size) == file.size && SameTime(st.st_mtim, file.modified) &&
                         SameTime(st.st_ctim, file.changed);
    return look;
}

FileLook RenewFileState(DosFile& file) {
    struct stat st {};
    FileLook look = Looked(file, st);
    if (look.unchanged) look.unchanged = static_cast<uint64_t>(st.st_size) == file.size;
    if (look.unchanged) {
        file.modified = st.st_mtim;
        file.changed = st.st_ctim;
    }
    return look;
}

bool IdentifyFile(const DosDirectory* directory, const std::string& name, FileId& id) {
    struct stat st {};
    const int at = directory != nullptr ? directory->fd : AT_FDCWD;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode) && (directory != nullptr || ::stat(name.c_str(), &st) != 0)) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

std::vector<FileFailure> SyncFiles(std::span<DosFile* const> files) {
    std::vector<FileFailure> failures(files.size());
    std::vector<bool> todo(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        todo[i] = files[i]->fd >= 0;
        if (!todo[i]) failures[i] = Refused(6, EBADF);
    }
    if (files.size() == 1) {
        if (todo[0]) failures[0] = SyncFile(*files[0]);
        return failures;
    }
    for (size_t start = 0; start < files.size(); start += RingEntries) {
        const size_t length = std::min<size_t>(RingEntries, files.size() - start);
        const auto part = files.subspan(start, length);
        std::vector<FileFailure> partFailures(length);
        const std::vector<bool> partTodo(todo.begin() + static_cast<std::ptrdiff_t>(start),
                                         todo.begin() + static_cast<std::ptrdiff_t>(start + length));
        const bool everyOne = std::all_of(partTodo.begin(), partTodo.end(), [](bool t) { return t; });
        if (everyOne && RingReady())
            SyncThroughRing(part, partFailures);
        else
            SyncThroughPool(part, partTodo, partFailures);
        for (size_t i = 0; i < length; ++i)
            if (todo[start + i]) failures[start + i] = partFailures[i];
    }
    return failures;
}

size_t ArchivesOpenAtOnce(size_t wanted) {
    // Descriptors for the rest of the program: the standard streams, the banner, the pattern's
    // directory and its listing, the ring, and some to spare.
    constexpr rlim_t Spare = 16;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    const rlim_t needed = wanted + Spare;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return wanted;
    return limit.rlim_cur > Spare + 1 ? static_cast<size_t>(limit.rlim_cur - Spare) : 1;
}

void HoldSignals() {
    if (SignalsHeld) return;
    sigset_t all;
    ::sigfillset(&all);
    // A crash signal held back would not stop a crash; it would only hide it.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) ::sigdelset(&all, signal);
    ::sigprocmask(SIG_BLOCK, &all, &SavedMask);
    SignalsHeld = true;
}

void ReleaseSignals() {
    if (!SignalsHeld) return;
    SignalsHeld = false;
    ::sigprocmask(SIG_SETMASK, &SavedMask, nullptr);
}

FileFailure CloseFile(DosFile& file) {
    if (file.fd < 0) return Refused(6, EBADF);
    const int closed = Sys.close(file.fd);
    file.fd = -1;
    return closed != 0 ? FailureOf(errno) : NoFailure;
}

namespace {

// The current directory as the user sees it: $PWD when it names the same directory, so that a
// directory reached through a link keeps its name. Empty when it cannot be named.
std::string CurrentDirectory() {
    struct stat here {};
    struct stat pwd {};
    const char* env = std::getenv("PWD");
    if (env && env[0] == '/' && ::stat(".", &here) == 0 && ::stat(env, &pwd) == 0 && here.st_dev == pwd.st_dev &&
        here.st_ino == pwd.st_ino)
        return env;
    std::string dir(PATH_MAX, '\0');
    if (::getcwd(dir.data(), dir.size()) == nullptr || dir[0] != '/') return "";
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    return dir;
}

}  // namespace

std::string ExpandName(const std::string& name) {
    std::string full = name;
    if (name.empty() || name[0] != '/') {
        std::string here = CurrentDirectory();
        if (here.empty()) return name;
        full = here + "/" + name;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

char FoldCase(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

// The length of the UTF-8 character starting at s[i], so that "?" matches a whole character.
size_t CharLength(const std::string& s, size_t i) {
    size_t len = 1;
    while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
    return len;
}

}  // namespace

// Two positions move forward together; on a mismatch only the last star takes one more byte of
// the name and the rest of the pattern is tried again from there. Earlier stars never need to
// take more: whatever an earlier star could take, the last one can too. So there is no
// backtracking beyond the last star, and no pattern takes more than about
// (pattern length) x (name length) steps.
bool MatchesWildcard(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0;
    size_t star = std::string::npos;  // the pattern position behind the last star met
    size_t starName = 0;              // where in the name that star's match ends so far
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += CharLength(name, n);
            ++p;
        } else if (p < pattern.size() && FoldCase(pattern[p]) == FoldCase(name[n])) {
            ++n;
            ++p;
        } else if (star != std::string::npos) {
            p = star;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Listing FindMatches(const std::string& pattern, DosDirectory& directory, StopCheck stop) {
    directory = DosDirectory{};
    Listing listing;
    auto slash = pattern.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (dir.find_first_of("*?") != std::string::npos) return listing;
    if (dir.empty()) dir.push_back('/');  // the root; an assignment here trips a false -Wrestrict in GCC 12
    listing.folder = dir;
    directory.fd = Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) {
        // No such folder: nothing matches. Any other failure leaves the matches unknown.
        if (errno != ENOENT && errno != ENOTDIR) listing.failure = FailureOf(errno);
        return listing;
    }
    directory.path = dir;
    // The listing reads a copy of the descriptor, which closedir closes; the directory itself
    // stays open for the opens of its matches. Closed also when a signal ends the listing of a
    // large directory.
    const int listed = Sys.duplicate(directory.fd);
    std::unique_ptr<DIR, int (*)(DIR*)> stream(listed < 0 ? nullptr : ::fdopendir(listed), ::closedir);
    if (stream == nullptr) {
        listing.failure = FailureOf(errno);
        if (listed >= 0) ::close(listed);
        return listing;
    }
    std::vector<FoundName>& names = listing.names;
    for (;;) {
        if (stop != nullptr && stop() != 0) {
            listing.failure = Refused(Interrupted, EINTR);
            break;
        }
        errno = 0;  // readdir tells the end of the listing from a failed read only by errno
        const dirent* entry = Sys.readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) listing.failure = FailureOf(errno);
            break;
        }
        std::string name = entry->d_name;
        // As a shell's glob: a hidden name only for a pattern that begins with a dot itself.
        if (name == "." || name == ".." || (name[0] == '.' && last[0] != '.') || !MatchesWildcard(last, name)) continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems do not say the type: a look that does not follow links tells. An entry
        // that cannot be looked at (gone since) is kept, not regular: its open says what it is.
        if (type == DT_UNKNOWN && ::fstatat(directory.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        // Files only: a folder is no archive, and a link could lead anywhere.
        if (type == DT_LNK || type == DT_DIR) continue;
        names.push_back({name, type == DT_REG});
    }
    if (listing.failure) names.clear();
    std::sort(names.begin(), names.end(), [](const FoundName& a, const FoundName& b) { return a.name < b.name; });
    return listing;
}
