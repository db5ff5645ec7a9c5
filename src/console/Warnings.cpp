/*
 * Builds the whole line, then writes it unbuffered, resuming after partial writes.
 */
#include "console/Warnings.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void WriteWarning(std::string_view text) {
    std::string line = "quorvane: ";
    line += text;
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t put = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero progress also stops here, or the loop might never end.
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}
