/*
 * Moves a descriptor off the standard numbers by duplicating it higher up.
 */
#include "sensors/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace calorix {

int above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // Closed even if fcntl failed, so on -1 the caller has nothing left to close.
    close(fd);
    return moved;
}

}  // namespace calorix
