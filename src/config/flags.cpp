/*
 * Parses options into registered targets and prints the usage listing: registration writes each
 * default into its target at once, and Parse walks the arguments through parseOne, which stores
 * values as it goes. Integer values pass through ParseIntLiteral. Parsing stops at the first
 * non-option argument, at "--", or on help or an error.
 */
#include "config/flags.h"

#include <algorithm>

#include "common/go_format.h"

namespace config {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 exceeds every base, so any non-digit fails the base check as a syntax error.
  return 99;
}

// Setting bit 0x20 folds ASCII letters to lower case; digits already carry that bit.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only stand between digits, or between a base prefix and a
// digit.
bool underscoreOK(std::string_view s) {
  // saw holds the class of the last character: '^' start, '0' digit or base prefix, '_'
  // underscore, '!' anything else; so "1__0", "_1" and "1_" fail while "0x_1" passes.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s = s.substr(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

common::Result<int64_t> ParseIntLiteral(std::string_view s0) {
  const auto syntax = common::Fail("parse error");
  const auto range = common::Fail("value out of range");
  std::string_view s = s0;
  if (s.empty()) return syntax;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s = s.substr(1);
  }
  if (s.empty()) return syntax;

  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs a digit after it: "0x" alone takes the bare-zero octal branch and fails on
    // 'x', and "0" alone reads as octal zero.
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s = s.substr(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s = s.substr(2);
    } else {
      base = 8;
      s = s.substr(1);
    }
  }

  uint64_t n = 0;
  bool underscores = false;
  // Any n at or above cutoff would overflow when multiplied by base; the comparison after the
  // multiply-add catches a wrap caused by adding the digit.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    unsigned d = static_cast<unsigned>(digitValue(c));
    if (d >= base) return syntax;
    if (n >= cutoff) return range;
    uint64_t n1 = n * base + d;
    if (n1 < n * base) return range;
    n = n1;
  }
  // Underscores are skipped while reading digits and checked only afterwards, on the whole literal
  // with its sign.
  if (underscores && !underscoreOK(s0)) return syntax;

  const uint64_t limit = uint64_t{1} << 63;
  // The magnitude may reach 2^63 only when negative, so "-9223372036854775808" gives INT64_MIN
  // through 0 - n.
  if (!neg && n >= limit) return range;
  if (neg && n > limit) return range;
  return neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

void FlagSet::String(std::string* target, std::string name, std::string def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), false, target, nullptr, std::move(def), std::move(usage)});
}

void FlagSet::Int(int64_t* target, std::string name, int64_t def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), true, nullptr, target, std::to_string(def), std::move(usage)});
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size()) {
    bool stop = false;
    Outcome o = parseOne(args, i, stop);
    if (o != Outcome::Ok || stop) return o;
  }
  return Outcome::Ok;
}

FlagSet::Outcome FlagSet::parseOne(const std::vector<std::string>& args, size_t& i, bool& stop) {
  const std::string& s = args[i];
  // A plain argument, or "-" by itself, ends parsing without being consumed.
  if (s.size() < 2 || s[0] != '-') {
    stop = true;
    return Outcome::Ok;
  }
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options and is consumed
      i++;
      stop = true;
      return Outcome::Ok;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    message_ = "bad flag syntax: " + s;
    return Outcome::Error;
  }
  i++;
  bool hasValue = false;
  std::string value;
  // The value after '=' may be empty, so "-db-name=" sets an empty text.
  if (size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    hasValue = true;
  }
  auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
  if (it == flags_.end()) {
    // help and h only count when no option of that name is registered, and "-help=x" still asks
    // for help.
    if (name == "help" || name == "h") return Outcome::Help;
    message_ = "flag provided but not defined: -" + name;
    return Outcome::Error;
  }
  // The next argument is taken as the value even when it starts with '-', so "-db-port -5" sets
  // -5.
  if (!hasValue && i < args.size()) {
    value = args[i];
    i++;
    hasValue = true;
  }
  if (!hasValue) {
    message_ = "flag needs an argument: -" + name;
    return Outcome::Error;
  }
  if (it->isInt) {
    auto n = ParseIntLiteral(value);
    if (!n) {
      message_ = "invalid value " + common::Quote(value) + " for flag -" + name + ": " + n.error();
      return Outcome::Error;
    }
    *it->num = *n;
  } else {
    *it->str = value;
  }
  return Outcome::Ok;
}

std::string FlagSet::Usage(std::string_view program) const {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out = "Usage of ";
  out.append(program);
  out += ":\n";
  for (const Flag* f : sorted) {
    out += "  -" + f->name + (f->isInt ? " int" : " string");
    out += "\n    \t";
    out += f->usage;
    // Text defaults are shown through Quote, as in (default "localhost"), while integer defaults
    // appear bare.
    bool zero = f->isInt ? f->defText == "0" : f->defText.empty();
    if (!zero) {
      out += " (default ";
      out += f->isInt ? f->defText : common::Quote(f->defText);
      out += ')';
    }
    out += '\n';
  }
  return out;
}

}  // namespace config
