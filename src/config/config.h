// The service's settings: one process-wide record, filled once at start-up
// from the command line or from a JSON configuration file, read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace config {

struct Config {
  std::string LogFilePath;
  std::string DBServer;
  int64_t DBPort = 0;
  std::string DBUser;
  std::string DBPassword;
  std::string DBName;
  std::string DBSSLMode;
  std::string DBSearchPath;
  std::string DBUnixSocketDirectories;
  std::string ServerIP;
  int64_t ServerPort = 0;
  std::string ServerUnixSocketDirectories;
  std::string ServerMode;

  // The PostgreSQL keyword/value connection string, every text value quoted.
  std::string GetDBConnStr() const;

  bool operator==(const Config&) const = default;
};

// Written only by InitConfig, before anything else runs.
extern Config activeConfig;

// What parsing the command line decided.
struct CommandLine {
  enum class Action { Run, Exit } action = Action::Run;
  int exitStatus = 0;
  std::string stderrText;  // message and usage listing, when exiting
  std::string configPath;  // the "config" option
};

// Registers the fourteen options, storing their defaults into cfg, and parses
// args (without the program name) into cfg.
CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args, Config& cfg);

// Fills activeConfig from the process arguments, or from the configuration
// file they name. Returns only on success; every failure ends the process.
void InitConfig(int argc, char** argv);

}  // namespace config
