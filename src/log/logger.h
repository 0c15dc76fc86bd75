// The process logger: "YYYY/MM/DD HH:MM:SS message" in local time, one
// write(2) per line under one lock, so lines of concurrent requests never
// interleave. Writes to standard error until SetOutput points it elsewhere.
#pragma once

#include <string_view>

namespace logging {

// Directs every later line to fd (the log file). The logger does not own it.
void SetOutput(int fd);

// Writes one line; a line end is added unless msg already ends with one.
void Print(std::string_view msg);

// Writes one line made of head and then body, without copying either: for
// lines that carry a whole answer.
void Print(std::string_view head, std::string_view body);

// Writes the line, then ends the process at once with status 1.
[[noreturn]] void Fatal(std::string_view msg);

}  // namespace logging
