/*
 * Writes the whole buffer to a descriptor, retrying after EINTR and resuming after short writes; a
 * zero or failing write returns false.
 */
#include "pc/drive/host_streams.h"

#include <unistd.h>

#include <cerrno>

namespace pc {

bool host_write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace pc
