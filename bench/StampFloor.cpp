// The floor of stamping a comment into ZIP archives: the least work any tool must do. For each
// archive it opens the file, reads its tail once, finds the end record from the back, writes the
// comment bytes and the comment length, cuts the file behind a shorter comment and closes. Where
// the size changes it waits for the disk (fdatasync) as Quorvane does, so that a crash never
// leaves a length that claims more than the file holds: after the bytes that grow the file and
// before the bytes and the length written in place; after the length and before the cut. It
// checks nothing beyond that and prints nothing: a yardstick to time Quorvane against, not a tool.
//
//   stamp_floor [--barrier=each|none|syncfs] COMMENT-FILE ARCHIVE-OR-PATTERN...
//
// --barrier=none leaves the barriers out (not safe: the least any stamping costs); syncfs keeps
// every archive open, writes the bytes that grow each, takes one syncfs for the whole batch, then
// writes the bytes in place and the lengths, one more syncfs where a file shrinks, and the cuts:
// about the least a safe barrier can cost, though it flushes other programs' data too. each, the
// default, is the barrier per archive described above.
//
// COMMENT-FILE holds the comment bytes as they are to be stored. A pattern with * or ? is
// expanded here, in one process, as Quorvane expands its own.
#include <fcntl.h>
#include <glob.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t EndRecordSize = 22;
constexpr size_t TailSize = EndRecordSize + 65535;  // the end record and the longest comment

unsigned char Comment[65535];
size_t CommentSize = 0;
unsigned char Tail[TailSize];

bool ReadComment(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, Comment, sizeof Comment);
    close(fd);
    if (got < 0) return false;
    CommentSize = static_cast<size_t>(got);
    return true;
}

enum class Barrier { Each, None, SyncFs };
Barrier Mode = Barrier::Each;

// An archive between the steps of its stamp.
struct Pending {
    int fd = -1;
    off_t field = 0;
    size_t inPlace = 0;
    bool cut = false;
};
std::vector<Pending> Held;  // --barrier=syncfs: the archives written so far

bool Sync(int fd) { return Mode != Barrier::Each || fdatasync(fd) == 0; }

// The bytes in place, the length, and the cut behind a shorter comment (behind a barrier).
bool Finish(const Pending& pending, bool barrierTaken) {
    const unsigned char length[2] = {static_cast<unsigned char>(CommentSize & 0xFF),
                                     static_cast<unsigned char>(CommentSize >> 8)};
    const off_t start = pending.field + 2;
    bool done = pwrite(pending.fd, Comment, pending.inPlace, start) == static_cast<ssize_t>(pending.inPlace) &&
                pwrite(pending.fd, length, 2, pending.field) == 2;
    if (done && pending.cut && !barrierTaken)
        done = Sync(pending.fd) && ftruncate(pending.fd, start + static_cast<off_t>(CommentSize)) == 0;
    return done;
}

bool Stamp(const char* name) {
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool done = false;
    if (fstat(fd, &st) == 0) {
        size_t size = static_cast<size_t>(st.st_size);
        size_t tail = size < TailSize ? size : TailSize;
        off_t base = static_cast<off_t>(size - tail);
        if (pread(fd, Tail, tail, base) == static_cast<ssize_t>(tail) && tail >= EndRecordSize) {
            // The last end record whose comment fits in the file.
            for (size_t at = tail - EndRecordSize + 1; at-- > 0;) {
                if (std::memcmp(Tail + at, "PK\x05\x06", 4) != 0) continue;
                size_t oldLength = Tail[at + 20] | (Tail[at + 21] << 8);
                if (at + EndRecordSize + oldLength > tail) continue;
                Pending pending{fd, base + static_cast<off_t>(at) + 20};
                // The bytes that grow the file first, then the barrier, then the rest in place.
                off_t start = pending.field + 2;
                pending.inPlace = std::min<size_t>(CommentSize, static_cast<size_t>(st.st_size - start));
                size_t growth = CommentSize - pending.inPlace;
                off_t oldEnd = start + static_cast<off_t>(oldLength);
                pending.cut = CommentSize < oldLength && oldEnd == st.st_size;
                done = true;
                if (growth > 0)
                    done = pwrite(fd, Comment + pending.inPlace, growth, start + static_cast<off_t>(pending.inPlace)) ==
                               static_cast<ssize_t>(growth) &&
                           Sync(fd);
                if (done && Mode == Barrier::SyncFs) {
                    Held.push_back(pending);
                    return true;
                }
                done = done && Finish(pending, false);
                break;
            }
        }
    }
    close(fd);
    return done;
}

// --barrier=syncfs: the barrier over the whole batch, the rest of every stamp, the second barrier
// and the cuts.
int FinishHeld() {
    if (Held.empty()) return 0;
    int failed = syncfs(Held.front().fd) != 0;
    bool cuts = false;
    for (const Pending& pending : Held) {
        failed += !Finish(pending, true);
        cuts = cuts || pending.cut;
    }
    if (cuts) failed += syncfs(Held.front().fd) != 0;
    for (const Pending& pending : Held) {
        if (pending.cut) failed += ftruncate(pending.fd, pending.field + 2 + static_cast<off_t>(CommentSize)) != 0;
        close(pending.fd);
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--barrier=", 10) == 0) {
        const char* mode = argv[1] + 10;
        Mode = std::strcmp(mode, "none") == 0     ? Barrier::None
               : std::strcmp(mode, "syncfs") == 0 ? Barrier::SyncFs
                                                  : Barrier::Each;
        first = 2;
    }
    if (argc < first + 2 || !ReadComment(argv[first])) {
        std::fprintf(stderr, "usage: stamp_floor [--barrier=each|none|syncfs] COMMENT-FILE ARCHIVE-OR-PATTERN...\n");
        return 2;
    }
    // Every archive of the batch stays open until the one barrier.
    rlimit limit{};
    if (Mode == Barrier::SyncFs && getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    int failed = 0;
    for (int i = first + 1; i < argc; ++i) {
        if (std::strpbrk(argv[i], "*?") == nullptr) {
            failed += !Stamp(argv[i]);
            continue;
        }
        glob_t found;
        if (glob(argv[i], 0, nullptr, &found) != 0) {
            ++failed;
            continue;
        }
        for (size_t k = 0; k < found.gl_pathc; ++k) failed += !Stamp(found.gl_pathv[k]);
        globfree(&found);
    }
    failed += FinishHeld();
    return failed == 0 ? 0 : 1;
}
