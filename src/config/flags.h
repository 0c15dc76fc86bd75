// The command-line option parser: "-name value", "--name=value", with text
// and 64-bit integer options, and the usage listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace config {

// Reads a signed 64-bit integer literal: optional sign, then decimal digits,
// or 0x/0X hexadecimal, 0o/0O or a bare leading 0 octal, 0b/0B binary, with
// underscores allowed between digits. Fails with "parse error" or
// "value out of range".
common::Result<int64_t> ParseIntLiteral(std::string_view s);

class FlagSet {
 public:
  enum class Outcome { Ok, Help, Error };

  // Registering binds the option to *target and stores the default there.
  // REQUIRES: target outlives the FlagSet.
  void String(std::string* target, std::string name, std::string def, std::string usage);
  void Int(int64_t* target, std::string name, int64_t def, std::string usage);

  // Parses args (without the program name). On Error, message() holds the
  // one message line; options parsed before it have been stored.
  Outcome Parse(const std::vector<std::string>& args);
  const std::string& message() const { return message_; }

  // "Usage of <program>:" and two lines per option, in name order.
  std::string Usage(std::string_view program) const;

 private:
  struct Flag {
    std::string name;
    bool isInt;
    std::string* str;
    int64_t* num;
    std::string defText;  // the default as text; empty or "0" means none is shown
    std::string usage;
  };
  Outcome parseOne(const std::vector<std::string>& args, size_t& i, bool& stop);

  std::vector<Flag> flags_;
  std::string message_;
};

}  // namespace config
