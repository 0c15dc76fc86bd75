// Text forms shared by the log lines, the usage listing and the filter's
// tree forms: the "%v" of a double, the "%q" of a text.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Shortest digits that read back as the same double; plain notation when the
// decimal exponent lies in [-4, 5] (250.5, 0.0001), otherwise exponent
// notation with a sign and at least two exponent digits (1e+06, 2.5e-05).
void AppendDoubleV(std::string& out, double v);
std::string FormatDoubleV(double v);

// Double-quoted text: backslash before '"' and '\\'; control bytes, DEL and
// bytes that are not valid UTF-8 as escapes (\n, \t, \x00, ...); other
// characters as they are.
std::string Quote(std::string_view s);

}  // namespace common
