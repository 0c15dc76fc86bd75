/*
 * Writes timestamped log lines to a file descriptor. Each line goes out as one writev of prefix,
 * head, body and an optional newline, under one process-wide mutex.
 */
#include "log/logger.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace logging {

namespace {

std::mutex mu;
std::atomic<int> outFd{STDERR_FILENO};

// One writev for the whole line; continues after a short write.
void writeAllV(int fd, struct iovec* iov, int cnt) {
  // After a short write, entries that were fully written are skipped and the first partial one is
  // advanced. With lengths 20,5,0,1 and 22 bytes written, the second entry is left with 3 bytes.
  // Errors other than EINTR drop the rest of the line.
  while (cnt > 0) {
    ssize_t w = ::writev(fd, iov, cnt);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<size_t>(w);
    while (cnt > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      iov++;
      cnt--;
    }
    if (cnt > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
}

}  // namespace

void SetOutput(int fd) { outFd.store(fd); }

void Print(std::string_view msg) { Print(msg, {}); }

void Print(std::string_view head, std::string_view body) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char prefix[64];
  int n = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The line-end test looks at whichever part comes last. When no line end is needed, the fourth
  // entry has length 0.
  std::string_view last = body.empty() ? head : body;
  bool needEnd = last.empty() || last.back() != '\n';
  struct iovec iov[4] = {
      {prefix, static_cast<size_t>(n)},
      {const_cast<char*>(head.data()), head.size()},
      {const_cast<char*>(body.data()), body.size()},
      {const_cast<char*>("\n"), needEnd ? size_t{1} : size_t{0}},
  };
  std::lock_guard<std::mutex> lock(mu);
  writeAllV(outFd.load(), iov, 4);
}

void Fatal(std::string_view msg) {
  Print(msg);
  // _Exit skips destructors and stdio flushing. The line is already out, because Print writes
  // straight to the descriptor.
  std::_Exit(1);
}

}  // namespace logging
