/*
 * Fills a buffer from getrandom(2), looping because one call may return fewer bytes than asked and
 * retrying when a signal interrupts it.
 */
#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace util {

Status randomBytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(p + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    got += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace util
