// A helper from another build, for the module to refuse: it says hello with an identity no
// build makes, leaves the marker file named in its environment, and waits for its end.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "gflax/helper_protocol.h"

int main() {
  if (const char* marker = std::getenv("GFLAX_TEST_MARKER")) {
    close(open(marker, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  gflax_helper_hello hello{};
  hello.magic = GFLAX_HELPER_MAGIC;
  hello.size = sizeof hello;
  std::strncpy(hello.identity, "0.0.0-another-build", sizeof hello.identity - 1);
  send(GFLAX_HELPER_SOCKET_FD, &hello, sizeof hello, MSG_NOSIGNAL);
  char request[256];
  while (recv(GFLAX_HELPER_SOCKET_FD, request, sizeof request, 0) > 0) {
  }
  return 0;
}
