// The floor of stamping a comment into ZIP archives: the least work any tool must do. For each
// archive it opens the file, reads its tail once, finds the end record from the back, writes the
// comment bytes and the comment length, cuts the file behind a shorter comment and closes. It
// checks nothing beyond that and prints nothing: a yardstick to time Quorvane against, not a tool.
//
//   stamp_floor [--barrier=each|none|syncfs] COMMENT-FILE ARCHIVE-OR-PATTERN...
//
// Where the size changes, a crash must never leave a length that claims more than the file holds,
// so the bytes that grow a file reach the disk before the length, and the length before a cut.
// --barrier says how the floor waits for the disk:
//   each    (the default) as Quorvane does today: fdatasync per archive, after the bytes that grow
//           the file and before the bytes and the length written in place; after the length and
//           before the cut.
//   none    no wait at all: the floor of the writes alone, which no crash-safe tool can reach.
//   syncfs  one syncfs for the whole batch: the bytes that grow every archive, one syncfs, then
//           the bytes in place and the lengths of all, then one syncfs before the cuts. About the
//           least any barrier can cost, but it flushes every other program's data on the file
//           system too, so no tool can use it; a bound, not a way.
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

enum class Barrier { Each, None, Syncfs };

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

// One archive's writes, worked out from its tail.
struct Stamping {
    int fd = -1;
    off_t field = 0;     // the comment length in the end record
    size_t inPlace = 0;  // comment bytes over the old comment's place
    size_t growth = 0;   // comment bytes behind the old end of the file
    bool cut = false;    // the new comment is shorter and the old one ended the file
};

bool Plan(const char* name, Stamping& s) {
    s.fd = open(name, O_RDWR | O_CLOEXEC);
    if (s.fd < 0) return false;
    struct stat st;
    if (fstat(s.fd, &st) != 0) return false;
    size_t size = static_cast<size_t>(st.st_size);
    size_t tail = size < TailSize ? size : TailSize;
    off_t base = static_cast<off_t>(size - tail);
    if (tail < EndRecordSize || pread(s.fd, Tail, tail, base) != static_cast<ssize_t>(tail)) return false;
    // The last end record whose comment fits in the file.
    for (size_t at = tail - EndRecordSize + 1; at-- > 0;) {
        if (std::memcmp(Tail + at, "PK\x05\x06", 4) != 0) continue;
        size_t oldLength = Tail[at + 20] | (Tail[at + 21] << 8);
        if (at + EndRecordSize + oldLength > tail) continue;
        s.field = base + static_cast<off_t>(at) + 20;
        off_t start = s.field + 2;
        s.inPlace = std::min<size_t>(CommentSize, static_cast<size_t>(st.st_size - start));
        s.growth = CommentSize - s.inPlace;
        s.cut = CommentSize < oldLength && start + static_cast<off_t>(oldLength) == st.st_size;
        return true;
    }
    return false;
}

bool WriteGrowth(const Stamping& s) {
    off_t at = s.field + 2 + static_cast<off_t>(s.inPlace);
    return s.growth == 0 || pwrite(s.fd, Comment + s.inPlace, s.growth, at) == static_cast<ssize_t>(s.growth);
}

bool WriteInPlace(const Stamping& s) {
    unsigned char length[2] = {static_cast<unsigned char>(CommentSize & 0xFF),
                               static_cast<unsigned char>(CommentSize >> 8)};
    return pwrite(s.fd, Comment, s.inPlace, s.field + 2) == static_cast<ssize_t>(s.inPlace) &&
           pwrite(s.fd, length, 2, s.field) == 2;
}

bool Cut(const Stamping& s) { return !s.cut || ftruncate(s.fd, s.field + 2 + static_cast<off_t>(CommentSize)) == 0; }

// One archive start to end, with a barrier of its own where it takes one.
bool StampOne(const char* name, Barrier barrier) {
    Stamping s;
    bool done = Plan(name, s);
    const bool wait = barrier == Barrier::Each;
    done = done && WriteGrowth(s) && (s.growth == 0 || !wait || fdatasync(s.fd) == 0);
    done = done && WriteInPlace(s) && (!s.cut || !wait || fdatasync(s.fd) == 0) && Cut(s);
    if (s.fd >= 0) close(s.fd);
    return done;
}

// Every archive in three steps, with one syncfs between them where any archive needs it. The
// files stay open from the first step to the last.
int StampAll(const std::vector<const char*>& names) {
    std::vector<Stamping> all(names.size());
    std::vector<bool> done(names.size());
    bool grows = false, cuts = false;
    for (size_t i = 0; i < names.size(); ++i) {
        done[i] = Plan(names[i], all[i]) && WriteGrowth(all[i]);
        grows = grows || (done[i] && all[i].growth > 0);
    }
    const int anyFd = names.empty() ? -1 : all[0].fd;
    if (grows && syncfs(anyFd) != 0) return static_cast<int>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        done[i] = done[i] && WriteInPlace(all[i]);
        cuts = cuts || (done[i] && all[i].cut);
    }
    if (cuts && syncfs(anyFd) != 0) return static_cast<int>(names.size());
    int failed = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        failed += !(done[i] && Cut(all[i]));
        if (all[i].fd >= 0) close(all[i].fd);
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    Barrier barrier = Barrier::Each;
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--barrier=", 10) == 0) {
        const char* mode = argv[1] + 10;
        if (std::strcmp(mode, "none") == 0)
            barrier = Barrier::None;
        else if (std::strcmp(mode, "syncfs") == 0)
            barrier = Barrier::Syncfs;
        else if (std::strcmp(mode, "each") != 0)
            argc = 0;  // the usage below
        ++first;
    }
    if (argc < first + 2 || !ReadComment(argv[first])) {
        std::fprintf(stderr, "usage: stamp_floor [--barrier=each|none|syncfs] COMMENT-FILE ARCHIVE-OR-PATTERN...\n");
        return 2;
    }
    std::vector<const char*> names;
    std::vector<glob_t> globs;
    int failed = 0;
    for (int i = first + 1; i < argc; ++i) {
        if (std::strpbrk(argv[i], "*?") == nullptr) {
            names.push_back(argv[i]);
            continue;
        }
        glob_t& found = globs.emplace_back();
        if (glob(argv[i], 0, nullptr, &found) != 0) {
            ++failed;
            continue;
        }
        for (size_t k = 0; k < found.gl_pathc; ++k) names.push_back(found.gl_pathv[k]);
    }
    if (barrier == Barrier::Syncfs) {
        // Every archive of the batch open at once: as many descriptors as the hard limit allows.
        struct rlimit files;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        failed += StampAll(names);
    } else {
        for (const char* name : names) failed += !StampOne(name, barrier);
    }
    for (glob_t& found : globs) globfree(&found);
    return failed == 0 ? 0 : 1;
}
