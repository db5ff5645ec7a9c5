// File and directory services. No operation throws or stops the program: each gives its caller
// what it did and, when it failed, its failure (the DOS-like code the messages show, and the
// system's errno behind it). Reads and writes are judged by the count of bytes transferred.
#pragma once
#include <dirent.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct io_uring_params;

// Which file a name or a descriptor is: its device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// An open file and the position of the next read or write. It closes itself when it goes while
// still open, which only an early end does (the failure of that close is of no interest then);
// every other close is made with CloseFile, whose failure is read.
struct DosFile {
    DosFile() = default;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    ~DosFile();

    int fd = -1;
    uint64_t pos = 0;
    uint64_t size = 0;        // the file's size when it was opened, grown by writes behind it
    bool sequential = false;  // a pipe (a banner from a command): read in order, never positioned
    bool terminal = false;    // a terminal: a read brings one line, a read that brings nothing is the end
    timespec modified{};      // an archive's modification and change times, as it was opened
    timespec changed{};
    FileId id{};  // an archive's file
};

// A directory held open: the matches of a directory search are opened through it, by their
// names in it, so that what is opened is an entry of the directory that was listed, whatever
// happened to the path since. Move-only like DosFile; it closes itself when it goes.
struct DosDirectory {
    DosDirectory() = default;
    DosDirectory(const DosDirectory&) = delete;
    DosDirectory& operator=(const DosDirectory&) = delete;
    DosDirectory(DosDirectory&& other) noexcept;
    DosDirectory& operator=(DosDirectory&& other) noexcept;
    ~DosDirectory();

    int fd = -1;
    std::string path;  // as it was opened; the full names of its entries begin with it
};

// The system calls the file layer makes, replaceable by tests to inject failures.
struct FileCalls {
    int (*open)(const char* path, int flags);
    int (*openat)(int dirfd, const char* name, int flags);  // a name in a directory held open
    int (*fstat)(int fd, struct stat* st);
    ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    int (*close)(int fd);
    int (*fdatasync)(int fd);
    int (*lock)(int fd);  // an exclusive lock on the whole file, tried once, never waiting
    int (*ringSetup)(unsigned entries, io_uring_params* params);  // the kernel's submission ring
    int (*ringEnter)(int ring, unsigned submit, unsigned wait, unsigned flags);
    int (*duplicate)(int fd);  // a second descriptor of the file, closed on exec
    dirent* (*readdir)(DIR* listing);
    int (*advise)(int fd, off_t offset, off_t length);  // start reading these bytes into the cache
    bool (*cached)(int fd, off_t offset);               // the byte there is in the cache (false: not known)
};
// The one seam of the file layer: the real calls unless a test put others in.
extern FileCalls Sys;
// Puts the real system calls back.
void ResetFileCalls();

// Keeps standard input, output and error open, on /dev/null where they were closed: else the
// first files the program opens would take their numbers, and its output could land in an
// archive. Called once at the start.
void ReserveStandardStreams();

// A failed file operation: the DOS-like code the messages show, and the system's errno behind it
// (0 where the layer itself refused, such as a name that is no full path or a FIFO as archive).
// True when the operation failed.
struct FileFailure {
    uint16_t code = 0;  // 0: it did not fail
    int err = 0;
    explicit operator bool() const { return code != 0; }
};
// What a read or a write transferred; failure says why it came short, when a call failed.
struct Transfer {
    uint32_t count = 0;
    FileFailure failure{};
};
// The system's own words for a failure (strerror), or fallback when it holds no errno.
std::string FailureText(const FileFailure& failure, std::string_view fallback);
// The code of an archive that another program holds locked: DOS's sharing violation.
constexpr uint16_t SharingViolation = 32;
// The code of a match of a directory search that is a symbolic link when it is opened, put in
// its place since it was listed: DOS's invalid disk change, what is there is not what was seen.
constexpr uint16_t ChangedSinceListed = 34;
// No DOS code: a read or a listing given up because a signal asks the run to end (StopCheck).
// It is never shown: the signal ends the run with its own status.
constexpr uint16_t Interrupted = 0xFFFF;

// Asked before each read of a text file, again when a signal interrupts one, and before each entry
// of a listing: the exit code the run is to end with now because a signal asked for it, or 0 (a
// stop, Ctrl-Z, it carries out itself and gives 0). So that no loop of reads, not even one over a
// file that never ends, outlives the signal.
using StopCheck = int (*)();

// Opens an existing regular file for reading and writing and locks it (exclusive, advisory, held
// until it is closed), so that two runs never write one archive at once. A directory, a FIFO, a
// device or a file whose owner-write bit is clear fails with 5; one that another program holds
// locked fails with SharingViolation, without waiting. Size and times are taken once the lock is
// held. A name that is no full path fails with 3 (see ExpandName). The name is followed through
// symbolic links, as the user gave it.
FileFailure OpenArchiveFile(DosFile& file, const std::string& name);
// Opens an existing archive as OpenArchiveFile does, but for reading only and without a lock: a
// read-only archive, or one another run holds, can be read.
FileFailure OpenArchiveForReading(DosFile& file, const std::string& name);
// Opens a text file for reading; a directory fails with 5, a name that is no full path with 3.
FileFailure OpenTextFile(DosFile& file, const std::string& name);
// Opens standard input for reading, in order, from where it stands (a banner piped in). Fails
// with 6 (invalid handle) when the program was started with standard input closed.
FileFailure OpenStandardInput(DosFile& file);
// Reads at most count bytes from where the last read ended: all of them unless the file ends
// first (a terminal hands over a line a read). stop is asked before each system call and when a
// signal interrupts one; when it asks to end, the read gives up with Interrupted.
Transfer ReadFile(DosFile& file, void* buf, uint32_t count, StopCheck stop = nullptr);
// Reads at most count bytes at pos with a single system call: fewer bytes than asked mean the
// end of a regular file. A failed read transfers nothing. For reading windows of an archive.
// Positions are 64-bit: an archive may end beyond 4 GiB.
Transfer ReadAt(DosFile& file, uint64_t pos, void* buf, uint32_t count);
// Asks the system to start reading count bytes at pos now, so that a read of them later finds them
// in the cache: advice only, which the system may ignore.
void AdviseRead(DosFile& file, uint64_t pos, uint32_t count);
// Whether the byte at pos is in the cache already, so that reading it waits for no disk; false
// where the system cannot tell.
bool InCache(DosFile& file, uint64_t pos);
// Writes count bytes at pos; fewer when a call failed (the bytes before it are written).
Transfer WriteAt(DosFile& file, uint64_t pos, const void* buf, uint32_t count);
// Cuts the file to end at size.
FileFailure TruncateFile(DosFile& file, uint64_t size);
// Waits until what was written to the file is on the disk (fdatasync): what is written after it
// never reaches the disk before what was written before.
FileFailure SyncFile(DosFile& file);
// The file that name names now, not following a last link: a full path, or, with directory, a name
// in it. False when it cannot be looked at.
bool IdentifyFile(const DosDirectory* directory, const std::string& name, FileId& id);
// One barrier over many files: waits until what was written to each of them is on the disk, as
// SyncFile does for one, and comes back only once every one of its waits is over. The barriers are
// made together, so that the disk flushes its cache a few times for all of them, not once per
// file: one submission to the kernel's ring (io_uring), or, where the system has none, refuses it
// or fails a wait on it, a pool of threads each calling fdatasync, every signal blocked in them
// (the program's own thread acts on the signals). Never syncfs, which would flush other programs'
// data too. Gives each file's failure, in the files' order.
std::vector<FileFailure> SyncFiles(std::span<DosFile* const> files);
// How many archives may be held open at once, at most wanted: the soft limit of open files is
// raised towards the hard one where it is lower, and some descriptors are left for the rest of
// the program. At least 1.
size_t ArchivesOpenAtOnce(size_t wanted);
// A look at an open archive: whether it is still as the last look left it, and the failure when
// the look itself failed (then it says nothing of the file).
struct FileLook {
    bool unchanged = false;
    FileFailure failure{};
};
// A second look: unchanged when its size and times are still those taken at the open (or by the
// last RenewFileState), changed when a writer that takes no lock changed it since.
FileLook FileUnchanged(const DosFile& file);
// After the program's own write: the size must be the one that write left (else another writer
// changed it meanwhile); the times are taken anew, so that the next FileUnchanged sees only what
// others wrote since.
FileLook RenewFileState(DosFile& file);
FileFailure CloseFile(DosFile& file);

// Holds back every signal that could end or stop the program (the crash signals excepted), so
// that a write of several parts is never left half-done; ReleaseSignals lets the held ones
// through (their handlers run then) and does nothing when none are held. Not nested.
void HoldSignals();
void ReleaseSignals();

// A name as an absolute path from the current directory, "." and ".." resolved lexically,
// repeated "/" folded; links are not resolved and letter case is kept. When the current directory
// cannot be named (deeper than PATH_MAX, removed), a relative name comes back as it was given: the
// opens refuse it, since resolving it against any other directory would open a file the user
// did not name.
std::string ExpandName(const std::string& name);
bool FileExists(const std::string& name);
// True for a folder (links followed): a name given as it is that names one is no archive.
bool IsDirectory(const std::string& name);

// "*" and "?" matched against one name, letters compared without regard to case; "?" is one whole
// UTF-8 character. At most about (pattern length) x (name length) steps, however many stars.
bool MatchesWildcard(const std::string& pattern, const std::string& name);
// A name the directory search found; regular: the directory listed it as a regular file, or a
// look at an entry of unknown type showed one (a directory, a device or an entry that could not be
// looked at is not).
struct FoundName {
    std::string name;
    bool regular = false;
};
// What a directory search found: the names, and the failure when the directory could be opened
// (it exists) but not listed to its end (no access, no descriptor left, a failed read): then the
// names say nothing. folder names the directory as the pattern has it.
struct Listing {
    std::vector<FoundName> names;
    FileFailure failure{};
    std::string folder;
};
// Opens the pattern's directory into directory and gives the names in it that the pattern's last
// component matches, in ascending byte order; "." and ".." never match, nor does a symbolic link
// or a folder, nor a name that begins with a dot unless the last component does (as a shell's
// glob), and a wildcard in a directory component matches nothing (nothing is opened then either), nor
// does a directory that does not exist. The directory stays open for OpenListedArchive. stop is
// asked before each entry: a signal ends even the listing of a huge directory.
Listing FindMatches(const std::string& pattern, DosDirectory& directory, StopCheck stop = nullptr);
// Opens a match of FindMatches as OpenArchiveFile opens an archive, by its name in the directory
// that listed it and never through a symbolic link: one put in its place since fails with
// ChangedSinceListed. A directory whose path is no full path fails with 3, as OpenArchiveFile.
FileFailure OpenListedArchive(DosFile& file, const DosDirectory& directory, const FoundName& match);
