/*
 * Turns one UTF-8 entry into UTF-16LE bytes and appends them to the log, opening and closing the
 * file each time so that nothing is held between entries.
 */
#include "spoolconv/spool_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "spoolconv/notify_record.h"

namespace lumet {

void TSpoolLogFile::Write(std::string_view lines) {
  const std::string bytes = Utf16LeBytes(Utf8ToUtf16(lines));
  const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "spoolconv: cannot open the log \"%s\": %s; check the \"log_file\" value.\n",
                 FPath.c_str(), std::strerror(errno));
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal may interrupt the write before any byte went out; the same rest is then tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "spoolconv: cannot write the log \"%s\": %s.\n", FPath.c_str(),
                   std::strerror(errno));
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace lumet
