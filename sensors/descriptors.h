// Descriptors calorix opens for itself (pipes, a pidfd, /dev/null for the tool), kept clear of
// standard input, output and error.
#pragma once

namespace calorix {

// `fd` moved to a number of 3 or more, close-on-exec, the original closed; `fd` itself when it is
// there already, and negative values as they are. When calorix was started with stdin or stdout
// closed, pipe2 and open hand those numbers out: a later write to standard output would land in
// the pipe, and a child's dup2 onto 0, 1 and 2 would overwrite it. -1 when it cannot be moved.
int above_stdio(int fd);

}  // namespace calorix
