// The JSON writer of answers and log lines: compact, with the service's own
// escaping (<, >, & and U+2028/U+2029 escaped; invalid UTF-8 as \ufffd) and
// shortest round-trip doubles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Appends s as a JSON string, quotes included.
void AppendString(std::string& out, std::string_view s);

// Appends v with the shortest digits that read back as v: plain between 1e-6
// and 1e21 (and for 0), exponent form otherwise (1e+21, 1.5e-7). Returns
// false, appending nothing, for NaN and the infinities.
bool AppendDouble(std::string& out, double v);

void AppendInt(std::string& out, int64_t v);

// {"error":"<text>"}
std::string ErrorDocument(std::string_view text);

}  // namespace json
