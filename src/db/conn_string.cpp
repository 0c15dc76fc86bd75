/*
 * Tokenizes the keyword/value string written by Config::GetDBConnStr, undoing its backslash
 * quoting, and rewrites it for libpq: search_path is pulled out, and every result ends with
 * options and client_encoding pairs.
 */
#include "db/conn_string.h"

namespace db {

std::string EscapeOption(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == ' ' || c == '\\' || c == '\t') out += '\\';
    out += c;
  }
  return out;
}

common::Result<ConnParams> ParseConnString(std::string_view s) {
  ConnParams p;
  std::string searchPath;
  bool haveSearchPath = false;
  size_t i = 0;
  auto space = [&](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (true) {
    while (i < s.size() && space(s[i])) i++;
    if (i >= s.size()) break;
    size_t k = i;
    while (i < s.size() && s[i] != '=' && !space(s[i])) i++;
    std::string key(s.substr(k, i - k));
    while (i < s.size() && space(s[i])) i++;
    if (i >= s.size() || s[i] != '=') {
      return common::Fail("missing \"=\" after \"" + key + "\" in connection info string");
    }
    i++;
    while (i < s.size() && space(s[i])) i++;
    std::string value;
    if (i < s.size() && s[i] == '\'') {
      i++;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        if (c == '\\' && i < s.size()) {
          value += s[i++];
        } else if (c == '\'') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      if (!closed) return common::Fail("unterminated quoted string in connection info string");
    } else {
      while (i < s.size() && !space(s[i])) {
        char c = s[i++];
        // Outside quotes a backslash also escapes the next byte; a trailing backslash is kept as
        // it is.
        if (c == '\\' && i < s.size()) c = s[i++];
        value += c;
      }
    }
    // The last search_path wins, and an empty one adds no option: search_path='public' yields
    // options "-c DateStyle=ISO -c search_path=public".
    if (key == "search_path") {
      searchPath = value;
      haveSearchPath = true;
      continue;
    }
    p.keywords.push_back(std::move(key));
    p.values.push_back(std::move(value));
  }
  std::string options = "-c DateStyle=ISO";
  if (haveSearchPath && !searchPath.empty()) options += " -c search_path=" + EscapeOption(searchPath);
  p.keywords.push_back("options");
  p.values.push_back(options);
  p.keywords.push_back("client_encoding");
  p.values.push_back("UTF8");
  return p;
}

}  // namespace db
