#include "files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

static_assert(sizeof(off_t) == 8, "positions past 4 GiB need a 64-bit off_t");

namespace {

FileFailure Failure;               // the last failed operation's, until it is read
bool StandardInputClosed = false;  // the program was started without a standard input

// Where every failure is recorded.
void Fail(uint16_t code, int err = 0) { Failure = FileFailure{code, err}; }

int RealOpen(const char* path, int flags) { return ::open(path, flags); }
int RealOpenAt(int dirfd, const char* name, int flags) { return ::openat(dirfd, name, flags); }
int RealSeek(int, uint64_t) { return 0; }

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
void FailErrno(int err) { Fail(DosErrorCode(err), err); }

bool DirectoryOfMissing(const std::string& name) {
    auto slash = name.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(name.substr(0, slash).c_str(), &st) != 0;
}

void FailOpen(const std::string& name, int err) {
    if (err == ENOENT && DirectoryOfMissing(name))
        Fail(3, err);
    else
        FailErrno(err);
}

}  // namespace

namespace {
int RealRingSetup(unsigned entries, io_uring_params* params) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}

constexpr FileCalls RealCalls{RealOpen,    RealOpenAt, ::fstat, ::pread,     ::read,   ::pwrite,
                              ::ftruncate, RealSeek,   ::close, ::fdatasync, RealLock, RealRingSetup};
}  // namespace

FileCalls Sys = RealCalls;
void (*OnInterrupted)() = [] {};

void ResetFileCalls() { Sys = RealCalls; }

FileFailure TakeFailure() {
    FileFailure failure = Failure;
    Failure = FileFailure{};
    return failure;
}

uint16_t IOResult() { return TakeFailure().code; }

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
void FailNoRegularFile(const struct stat& st) { Fail(5, S_ISDIR(st.st_mode) ? EISDIR : 0); }

// The flags of every archive open. O_NONBLOCK: a FIFO put in the name's place since the look
// must not hang before it is refused below.
constexpr int ArchiveOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The steps after the open of an archive: the lock (for writing), the look at what was opened,
// and the file kept, or the descriptor closed and the failure left.
void TakeArchiveDescriptor(DosFile& file, int fd, bool forWriting) {
    // Held by another: refused at once, never waited for. A file system that keeps no locks
    // (ENOLCK, EINVAL, ...) leaves the archive unlocked; the second look before writing still
    // notices a change.
    if (forWriting && Sys.lock(fd) != 0 && (errno == EAGAIN || errno == EACCES)) {
        Fail(SharingViolation, errno);
        Sys.close(fd);
        return;
    }
    struct stat st {};
    if (Sys.fstat(fd, &st) != 0) {
        FailErrno(errno);
        Sys.close(fd);
        return;
    }
    // Only regular files are archives; a clear owner-write bit is the read-only attribute,
    // which binds the superuser too.
    if (!S_ISREG(st.st_mode) || (forWriting && (st.st_mode & S_IWUSR) == 0)) {
        Fail(5, S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : 0);
        Sys.close(fd);
        return;
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
    file.id = FileId{st.st_dev, st.st_ino};
}

}  // namespace

namespace {

void OpenNamedArchive(DosFile& file, const std::string& name, bool forWriting) {
    file = DosFile{};
    if (name.empty() || name[0] != '/') return Fail(3);
    struct stat named {};
    if (::stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return FailNoRegularFile(named);
    int fd = Sys.open(name.c_str(), forWriting ? ArchiveOpenFlags : (ArchiveOpenFlags & ~O_RDWR) | O_RDONLY);
    if (fd < 0) return FailOpen(name, errno);
    TakeArchiveDescriptor(file, fd, forWriting);
}

}  // namespace

void OpenArchiveFile(DosFile& file, const std::string& name) { OpenNamedArchive(file, name, true); }

void OpenArchiveForReading(DosFile& file, const std::string& name) { OpenNamedArchive(file, name, false); }

// A match is opened through the directory that was listed, never through a link: a link in a
// folder another user can write would otherwise let that user point the run at any archive the
// run may write. A name listed as a regular file needs no look before the open: a swap since then
// is as possible after the look as before it, and O_NOFOLLOW and the check after the open still
// hold.
void OpenListedArchive(DosFile& file, const DosDirectory& directory, const FoundName& match) {
    file = DosFile{};
    if (directory.path.empty() || directory.path[0] != '/') return Fail(3);
    const std::string full = (directory.path == "/" ? "" : directory.path) + "/" + match.name;
    struct stat named {};
    if (!match.regular && ::fstatat(directory.fd, match.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(named.st_mode)) return Fail(ChangedSinceListed, ELOOP);
        if (!S_ISREG(named.st_mode)) return FailNoRegularFile(named);
    }
    int fd = Sys.openat(directory.fd, match.name.c_str(), ArchiveOpenFlags | O_NOFOLLOW);
    // The name is one component: ELOOP under O_NOFOLLOW says that it is a link now.
    if (fd < 0 && errno == ELOOP) return Fail(ChangedSinceListed, ELOOP);
    if (fd < 0) return FailOpen(full, errno);
    TakeArchiveDescriptor(file, fd, true);
}

namespace {

// A text file's descriptor is kept when it can be looked at and is no directory; else it is
// closed and the failure left.
bool KeepTextDescriptor(int fd, struct stat& st) {
    if (Sys.fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) return true;
    if (S_ISDIR(st.st_mode))
        Fail(5, EISDIR);
    else
        FailErrno(errno);
    Sys.close(fd);
    return false;
}

}  // namespace

void OpenTextFile(DosFile& file, const std::string& name) {
    file = DosFile{};
    if (name.empty() || name[0] != '/') return Fail(3);
    int fd = Sys.open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FailOpen(name, errno);
    struct stat st {};
    if (!KeepTextDescriptor(fd, st)) return;
    file.fd = fd;
    file.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    file.sequential = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    file.terminal = S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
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

void OpenStandardInput(DosFile& file) {
    file = DosFile{};
    if (StandardInputClosed) return Fail(6, EBADF);
    // A copy of the descriptor, so that closing the banner leaves standard input as it was.
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return FailErrno(errno);
    struct stat st {};
    if (!KeepTextDescriptor(fd, st)) return;
    file.fd = fd;
    // Read from where it stands, even a regular file: a script may have read part of it already.
    file.sequential = true;
    file.terminal = S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
}

void SeekFile(DosFile& file, uint64_t pos) {
    if (file.fd < 0) return Fail(6, EBADF);
    if (Sys.seek(file.fd, pos) != 0) return FailErrno(errno);
    file.pos = pos;
}

uint32_t ReadFile(DosFile& file, void* buf, uint32_t count) {
    if (file.fd < 0) {
        Fail(6, EBADF);
        return 0;
    }
    uint32_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buf);
    while (done < count) {
        OnInterrupted();
        ssize_t got = file.sequential ? Sys.read(file.fd, bytes + done, count - done)
                                      : Sys.pread(file.fd, bytes + done, count - done, off_t(file.pos) + done);
        if (got < 0 && errno == EINTR) continue;  // the hook above runs first
        if (got < 0) FailErrno(errno);
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
        // A regular file comes short only at its end; a terminal hands over a line a read, and
        // waiting for more would make the user type the end-of-file twice.
        if (!file.sequential || file.terminal) break;
    }
    file.pos += done;
    return done;
}

uint32_t ReadAt(DosFile& file, uint64_t pos, void* buf, uint32_t count) {
    if (file.fd >= 0 && Sys.seek(file.fd, pos) != 0) {
        FailErrno(errno);
        return 0;
    }
    file.pos = pos;
    return ReadFile(file, buf, count);
}

uint32_t WriteFile(DosFile& file, const void* buf, uint32_t count) {
    if (file.fd < 0) {
        Fail(6, EBADF);
        return 0;
    }
    uint32_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(buf);
    while (done < count) {
        ssize_t put = Sys.pwrite(file.fd, bytes + done, count - done, off_t(file.pos) + done);
        if (put < 0 && errno == EINTR) continue;  // never ended half-way through a comment
        if (put < 0) FailErrno(errno);
        if (put <= 0) break;
        done += static_cast<uint32_t>(put);
    }
    file.pos += done;
    file.size = std::max<uint64_t>(file.size, file.pos);
    return done;
}

void TruncateFile(DosFile& file, uint64_t size) {
    if (file.fd < 0) return Fail(6, EBADF);
    if (Sys.ftruncate(file.fd, off_t(size)) != 0) return FailErrno(errno);
    file.size = size;
}

void SyncFile(DosFile& file) {
    if (file.fd < 0) return Fail(6, EBADF);
    int done;
    do {
        done = Sys.fdatasync(file.fd);
    } while (done != 0 && errno == EINTR);
    if (done != 0) FailErrno(errno);
}

namespace {

// The largest group a barrier covers: a ring of this many entries takes every file of it at once.
constexpr unsigned RingEntries = 256;
// The pool's threads: enough to keep the disk's queue full, few enough to start in microseconds.
constexpr size_t PoolThreads = 32;

// The kernel's submission and completion rings, set up at the first barrier over many files and
// kept to the end of the run. fd: -2 before the first try, -1 where the system has no ring or
// refuses one (the pool stands in then).
struct Ring {
    int fd = -2;
    int (*setup)(unsigned, io_uring_params*) = nullptr;  // the call that set it up
    unsigned* sqTail = nullptr;
    unsigned sqMask = 0;
    unsigned* sqArray = nullptr;
    io_uring_sqe* sqes = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned cqMask = 0;
    io_uring_cqe* cqes = nullptr;
};
Ring TheRing;

void* MapRing(size_t length, off_t offset) {
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, TheRing.fd, offset);
    return at == MAP_FAILED ? nullptr : at;
}

// Sets the ring up once; false where there is none (ENOSYS, or EPERM under a seccomp filter).
bool RingReady() {
    // A test that puts in another call to set it up (one that fails) gets a new try.
    if (TheRing.setup != Sys.ringSetup) {
        if (TheRing.fd >= 0) ::close(TheRing.fd);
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
        ::close(TheRing.fd);  // what was mapped stays mapped: a few pages, for the rest of the run
        TheRing.fd = -1;
        return false;
    }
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

int RingEnter(unsigned submit, unsigned wait, unsigned flags) {
    return static_cast<int>(::syscall(__NR_io_uring_enter, TheRing.fd, submit, wait, flags, nullptr, 0));
}

FileFailure FailureOf(int err) { return FileFailure{DosErrorCode(err), err}; }

// One fdatasync per file through the ring, all submitted at once; a wait that a signal interrupts
// is taken up again (the signal's handler has noted it; the caller acts on it afterwards). False
// when the ring refused the submission before taking any of it: the pool does the work then.
bool SyncThroughRing(std::span<DosFile* const> files, std::vector<FileFailure>& failures) {
    const auto count = static_cast<unsigned>(files.size());
    unsigned tail = *TheRing.sqTail;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned slot = (tail + i) & TheRing.sqMask;
        io_uring_sqe& entry = TheRing.sqes[slot];
        entry = io_uring_sqe{};
        entry.opcode = IORING_OP_FSYNC;
        entry.fd = files[i]->fd;
        entry.fsync_flags = IORING_FSYNC_DATASYNC;
        entry.user_data = i;
        TheRing.sqArray[slot] = slot;
    }
    __atomic_store_n(TheRing.sqTail, tail + count, __ATOMIC_RELEASE);
    unsigned submitted = 0;
    while (submitted < count) {
        const int done = RingEnter(count - submitted, 0, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (submitted > 0) break;  // the entries taken are waited for; the rest fail below
            // Nothing was taken: the entries are withdrawn, and the ring is given up for the run.
            __atomic_store_n(TheRing.sqTail, tail, __ATOMIC_RELEASE);
            ::close(TheRing.fd);
            TheRing.fd = -1;
            return false;
        }
        submitted += static_cast<unsigned>(done);
    }
    for (unsigned i = submitted; i < count; ++i) failures[i] = FailureOf(EIO);
    unsigned reaped = 0;
    while (reaped < submitted) {
        unsigned head = *TheRing.cqHead;
        const unsigned ready = __atomic_load_n(TheRing.cqTail, __ATOMIC_ACQUIRE);
        for (; head != ready; ++head, ++reaped) {
            const io_uring_cqe& done = TheRing.cqes[head & TheRing.cqMask];
            if (done.res < 0 && done.user_data < count) failures[done.user_data] = FailureOf(-done.res);
        }
        __atomic_store_n(TheRing.cqHead, head, __ATOMIC_RELEASE);
        if (reaped >= submitted) break;
        if (RingEnter(0, submitted - reaped, IORING_ENTER_GETEVENTS) < 0 && errno != EINTR) {
            // The wait itself failed: the files not yet answered for cannot be known synced.
            for (unsigned i = 0; i < count; ++i)
                if (failures[i].code == 0) failures[i] = FailureOf(errno);
            return true;
        }
    }
    return true;
}

// One fdatasync per file, made by a pool of threads. They block every signal, so that a signal
// meant for the program reaches its own thread, which acts on it at its next safe point.
void SyncThroughPool(std::span<DosFile* const> files, std::vector<FileFailure>& failures) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            int done;
            do {
                done = Sys.fdatasync(files[i]->fd);
            } while (done != 0 && errno == EINTR);
            if (done != 0) failures[i] = FailureOf(errno);
        }
    };
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);  // the threads start with this mask
    std::vector<std::thread> pool;
    const size_t threads = std::min(PoolThreads, files.size());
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

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
}  // namespace

bool FileUnchanged(DosFile& file) {
    struct stat st {};
    if (file.fd < 0 || Sys.fstat(file.fd, &st) != 0) {
        FailErrno(file.fd < 0 ? EBADF : errno);
        return false;
    }
    // The change time too: it moves with every write, and no program can set it back.
    return static_cast<uint64_t>(st.st_size) == file.size && SameTime(st.st_mtim, file.modified) &&
           SameTime(st.st_ctim, file.changed);
}

bool RenewFileState(DosFile& file) {
    struct stat st {};
    if (file.fd < 0 || Sys.fstat(file.fd, &st) != 0) {
        FailErrno(file.fd < 0 ? EBADF : errno);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) != file.size) return false;
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
    return true;
}

bool IdentifyFile(const DosDirectory* directory, const std::string& name, FileId& id) {
    struct stat st {};
    const int at = directory != nullptr ? directory->fd : AT_FDCWD;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode) && (directory != nullptr || ::stat(name.c_str(), &st) != 0)) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

void SyncFiles(std::span<DosFile* const> files, std::vector<FileFailure>& failures) {
    failures.assign(files.size(), FileFailure{});
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i]->fd < 0) failures[i] = FailureOf(EBADF);
    if (files.size() == 1 && failures[0].code == 0) {
        const FileFailure kept = TakeFailure();
        SyncFile(*files[0]);
        failures[0] = TakeFailure();
        Failure = kept;
        return;
    }
    for (size_t start = 0; start < files.size(); start += RingEntries) {
        const auto part = files.subspan(start, std::min<size_t>(RingEntries, files.size() - start));
        std::vector<FileFailure> partFailures(part.size());
        if (!RingReady() || !SyncThroughRing(part, partFailures)) SyncThroughPool(part, partFailures);
        for (size_t i = 0; i < part.size(); ++i)
            if (failures[start + i].code == 0) failures[start + i] = partFailures[i];
    }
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

void CloseFile(DosFile& file) {
    if (file.fd < 0) return Fail(6, EBADF);
    if (Sys.close(file.fd) != 0) FailErrno(errno);
    file.fd = -1;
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

std::vector<FoundName> FindMatches(const std::string& pattern, DosDirectory& directory) {
    directory = DosDirectory{};
    std::vector<FoundName> names;
    auto slash = pattern.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (dir.find_first_of("*?") != std::string::npos) return names;
    if (dir.empty()) dir.push_back('/');  // the root; an assignment here trips a false -Wrestrict in GCC 12
    directory.fd = Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory.fd < 0) return names;
    directory.path = dir;
    // The listing reads a copy of the descriptor, which closedir closes; the directory itself
    // stays open for the opens of its matches. Closed also when a signal ends the program in the
    // middle of a large directory.
    int listed = ::fcntl(directory.fd, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<DIR, int (*)(DIR*)> stream(listed < 0 ? nullptr : ::fdopendir(listed), ::closedir);
    if (stream == nullptr) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    while (dirent* entry = ::readdir(stream.get())) {
        OnInterrupted();
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesWildcard(last, name)) continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems do not say the type: a look that does not follow links tells. An entry
        // that cannot be looked at (gone since) is kept, not regular: its open says what it is.
        if (type == DT_UNKNOWN && ::fstatat(directory.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        if (type == DT_LNK) continue;
        names.push_back({name, type == DT_REG});
    }
    std::sort(names.begin(), names.end(), [](const FoundName& a, const FoundName& b) { return a.name < b.name; });
    return names;
}
