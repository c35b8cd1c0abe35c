// Messages with at most one descriptor over the module's socket to its helper.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace gflax {

// Sends size bytes as one message, with fd along unless it is -1; whether it all went. Never
// raises SIGPIPE when the other end has gone.
bool SendWithFd(int socket, const void* message, std::size_t size, int fd);

// Receives one message of at most size bytes (waiting for one unless dont_wait) and the first
// descriptor sent with it into fd (-1 for none; more are closed): its length, 0 when the other
// end has gone, -1 on an error or a message cut short.
ssize_t ReceiveWithFd(int socket, void* message, std::size_t size, int& fd, bool dont_wait);

}  // namespace gflax
