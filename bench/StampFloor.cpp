// The floor of stamping a comment into ZIP archives: the least work any tool must do. For each
// archive it opens the file, reads its tail once, finds the end record from the back, writes the
// comment bytes and the comment length, cuts the file behind a shorter comment and closes. Where
// the size changes it waits for the disk (fdatasync) as Quorvane does, so that a crash never
// leaves a length that claims more than the file holds: after the bytes that grow the file and
// before the bytes and the length written in place; after the length and before the cut. It
// checks nothing beyond that and prints nothing: a yardstick to time Quorvane against, not a tool.
//
//   stamp_floor COMMENT-FILE ARCHIVE-OR-PATTERN...
//
// COMMENT-FILE holds the comment bytes as they are to be stored. A pattern with * or ? is
// expanded here, in one process, as Quorvane expands its own.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
                off_t field = base + static_cast<off_t>(at) + 20;
                unsigned char length[2] = {static_cast<unsigned char>(CommentSize & 0xFF),
                                           static_cast<unsigned char>(CommentSize >> 8)};
                // The bytes that grow the file first, then the barrier, then the rest in place.
                off_t start = field + 2;
                size_t inPlace = std::min<size_t>(CommentSize, static_cast<size_t>(st.st_size - start));
                size_t growth = CommentSize - inPlace;
                done = true;
                if (growth > 0)
                    done = pwrite(fd, Comment + inPlace, growth, start + static_cast<off_t>(inPlace)) ==
                               static_cast<ssize_t>(growth) &&
                           fdatasync(fd) == 0;
                done = done && pwrite(fd, Comment, inPlace, start) == static_cast<ssize_t>(inPlace) &&
                       pwrite(fd, length, 2, field) == 2;
                off_t oldEnd = start + static_cast<off_t>(oldLength);
                if (done && CommentSize < oldLength && oldEnd == st.st_size)
                    done = fdatasync(fd) == 0 && ftruncate(fd, start + static_cast<off_t>(CommentSize)) == 0;
                break;
            }
        }
    }
    close(fd);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !ReadComment(argv[1])) {
        std::fprintf(stderr, "usage: stamp_floor COMMENT-FILE ARCHIVE-OR-PATTERN...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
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
    return failed == 0 ? 0 : 1;
}
