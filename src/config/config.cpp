/*
 * Builds the process-wide settings: option defaults and command-line values go straight into
 * activeConfig, and a named configuration file, when given, replaces that whole record with the
 * file's contents. GetDBConnStr then renders the record as a libpq keyword/value string. Every
 * failure writes to stderr and ends the process.
 */
#include "config/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/config_file.h"
#include "config/flags.h"

namespace config {

Config activeConfig;

namespace {

// A value in the quoted form of PostgreSQL connection strings.
void appendQuoted(std::string& out, const std::string& v) {
  // Quotes and backslashes inside the value get a backslash, so O'Brien becomes 'O\'Brien'.
  out += '\'';
  for (char c : v) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
}

// The crash report of a configuration file that cannot be used: the message
// is its first line; the process ends with status 2.
[[noreturn]] void crash(const std::string& message) {
  std::string text = message + "\n\nconfiguration could not be loaded; the process stops\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // _Exit skips atexit handlers and stream flushing, which is why stderr is flushed by hand first.
  std::_Exit(2);
}

}  // namespace

std::string Config::GetDBConnStr() const {
  std::string s;
  s += "host=";
  // A socket directory takes the place of the host name and leaves the port out entirely.
  if (!DBUnixSocketDirectories.empty()) {
    appendQuoted(s, DBUnixSocketDirectories);
  } else {
    appendQuoted(s, DBServer);
    s += " port=" + std::to_string(DBPort);
  }
  s += " user=";
  appendQuoted(s, DBUser);
  s += " password=";
  appendQuoted(s, DBPassword);
  s += " dbname=";
  appendQuoted(s, DBName);
  s += " sslmode=";
  appendQuoted(s, DBSSLMode);
  s += " search_path=";
  appendQuoted(s, DBSearchPath);
  return s;
}

CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args, Config& cfg) {
  CommandLine cl;
  FlagSet fs;
  fs.String(&cl.configPath, "config", "",
            "If the configuration file path is provided as a parameter, all other command-line arguments will be "
            "ignored.");
  fs.String(&cfg.ServerUnixSocketDirectories, "socket", "/tmp/tn_history.sock", "Unix domain socket path");
  fs.String(&cfg.ServerMode, "server-mode", "socket", "Server mode (socket or http)");
  fs.String(&cfg.ServerIP, "server-ip", "0.0.0.0", "Server IP address for HTTP mode");
  fs.Int(&cfg.ServerPort, "server-port", 8080, "Server port for HTTP mode");
  fs.String(&cfg.DBServer, "db-host", "localhost", "Database host");
  fs.Int(&cfg.DBPort, "db-port", 5432, "Database port");
  fs.String(&cfg.DBUser, "db-uid", "tn", "Database user");
  fs.String(&cfg.DBPassword, "db-password", "", "Database password");
  fs.String(&cfg.DBName, "db-name", "tn", "Database name");
  fs.String(&cfg.DBSSLMode, "db-sslmode", "disable", "Database SSL mode");
  fs.String(&cfg.DBSearchPath, "db-search-path", "public", "Database search path");
  fs.String(&cfg.DBUnixSocketDirectories, "db-socket-dir", "", "PostgreSQL Unix domain socket directory path");
  fs.String(&cfg.LogFilePath, "server-log-path", "/var/log/uv/tn-history/tn_history.log", "server history log path");

  // Help exits with status 0 and only the listing; an error exits with status 2, printing the
  // message line and then the listing.
  switch (fs.Parse(args)) {
    case FlagSet::Outcome::Ok: break;
    case FlagSet::Outcome::Help:
      cl.action = CommandLine::Action::Exit;
      cl.exitStatus = 0;
      cl.stderrText = fs.Usage(program);
      break;
    case FlagSet::Outcome::Error:
      cl.action = CommandLine::Action::Exit;
      cl.exitStatus = 2;
      cl.stderrText = fs.message() + "\n" + fs.Usage(program);
      break;
  }
  return cl;
}

void InitConfig(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // With no arguments at all there is no argv[0], so a fixed program name is used for the listing.
  CommandLine cl = ParseCommandLine(argc > 0 ? argv[0] : "tn-history", args, activeConfig);
  if (cl.action == CommandLine::Action::Exit) {
    std::fwrite(cl.stderrText.data(), 1, cl.stderrText.size(), stderr);
    std::fflush(stderr);
    std::exit(cl.exitStatus);
  }
  // Without a file, the defaults and command-line values already stored in activeConfig are final.
  if (cl.configPath.empty()) return;

  std::ifstream file(cl.configPath, std::ios::binary);
  if (!file) {
    crash("打开配置文件失败: open " + cl.configPath + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  // Only bad() is tested after the copy, so an empty file reaches ReadConfigFile as empty text.
  if (file.bad()) {
    crash("解析配置文件失败: read " + cl.configPath + ": " + std::strerror(errno));
  }
  auto cfg = ReadConfigFile(text.str());
  if (!cfg) crash("解析配置文件失败: " + cfg.error());
  // The file's record starts from empty and zero fields, so every command-line value and option
  // default is dropped here, not merged.
  activeConfig = std::move(*cfg);
}

}  // namespace config
