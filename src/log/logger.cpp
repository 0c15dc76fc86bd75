#include "log/logger.h"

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

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void SetOutput(int fd) { outFd.store(fd); }

void Print(std::string_view msg) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char prefix[32];
  int n = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line;
  line.reserve(static_cast<size_t>(n) + msg.size() + 1);
  line.append(prefix, static_cast<size_t>(n));
  line.append(msg);
  if (msg.empty() || msg.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  writeAll(outFd.load(), line.data(), line.size());
}

void Fatal(std::string_view msg) {
  Print(msg);
  std::_Exit(1);
}

}  // namespace logging
