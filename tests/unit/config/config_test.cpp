/*
 * Checks command-line parsing, config-file reading, the database connection string and
 * integer-literal parsing, each from a table of cases. A case gives its input and either an
 * expected error or an edit, and the loop applies that edit to a baseline Config and compares with
 * Config's ==. Command-line cases start from defaults(), so parsing must fill in every default
 * even when no flag is given. Config-file cases start from a default-constructed Config, so
 * reading a file fills in only the fields it names.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "config/flags.h"

namespace config {
namespace {

// The Config that ParseCommandLine must produce with no flags. Each value matches the default
// printed in kUsage, and every successful command-line case applies its edit on top of this.
Config defaults() {
  Config c;
  c.LogFilePath = "/var/log/uv/tn-history/tn_history.log";
  c.DBServer = "localhost";
  c.DBPort = 5432;
  c.DBUser = "tn";
  c.DBName = "tn";
  c.DBSSLMode = "disable";
  c.DBSearchPath = "public";
  c.ServerIP = "0.0.0.0";
  c.ServerPort = 8080;
  c.ServerUnixSocketDirectories = "/tmp/tn_history.sock";
  c.ServerMode = "socket";
  return c;
}

// The exact usage text expected on stderr, with flags in alphabetical order. On exit 0 (help) it
// appears alone; on exit 2 it follows the error line and a newline.
const char kUsage[] =
    "Usage of tn-history:\n"
    "  -config string\n"
    "    \tIf the configuration file path is provided as a parameter, all other command-line arguments will be "
    "ignored.\n"
    "  -db-host string\n"
    "    \tDatabase host (default \"localhost\")\n"
    "  -db-name string\n"
    "    \tDatabase name (default \"tn\")\n"
    "  -db-password string\n"
    "    \tDatabase password\n"
    "  -db-port int\n"
    "    \tDatabase port (default 5432)\n"
    "  -db-search-path string\n"
    "    \tDatabase search path (default \"public\")\n"
    "  -db-socket-dir string\n"
    "    \tPostgreSQL Unix domain socket directory path\n"
    "  -db-sslmode string\n"
    "    \tDatabase SSL mode (default \"disable\")\n"
    "  -db-uid string\n"
    "    \tDatabase user (default \"tn\")\n"
    "  -server-ip string\n"
    "    \tServer IP address for HTTP mode (default \"0.0.0.0\")\n"
    "  -server-log-path string\n"
    "    \tserver history log path (default \"/var/log/uv/tn-history/tn_history.log\")\n"
    "  -server-mode string\n"
    "    \tServer mode (socket or http) (default \"socket\")\n"
    "  -server-port int\n"
    "    \tServer port for HTTP mode (default 8080)\n"
    "  -socket string\n"
    "    \tUnix domain socket path (default \"/tmp/tn_history.sock\")\n";

// Integer flags accept hex, a leading 0 for octal, 0b, 0o, a sign, and single underscores between
// digits. For example "010" gives 8, while "08080" fails because 8 is not an octal digit. Parsing
// stops at the first non-flag argument ("serve", "-", "--"), so later flags, even -help, are left
// unread. The last of repeated flags wins. A flag's value is taken as given even when it looks
// like a flag ("-db-port").
TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::string> args;
    int exit;              // -1: parsing succeeds
    std::string message;   // first stderr line when exiting with 2
    std::function<void(Config&)> edit;  // expected changes to the defaults
    // Expected configPath; only Run cases check it.
    std::string configPath = "";
  };
  const Case cases[] = {
      {{}, -1, "", [](Config&) {}},
      {{"-server-port", "0x1F90"}, -1, "", [](Config& c) { c.ServerPort = 8080; }},
      {{"--server-port=8081"}, -1, "", [](Config& c) { c.ServerPort = 8081; }},
      {{"-server-port", "010"}, -1, "", [](Config& c) { c.ServerPort = 8; }},
      {{"-server-port", "0b101"}, -1, "", [](Config& c) { c.ServerPort = 5; }},
      {{"-server-port", "0o17"}, -1, "", [](Config& c) { c.ServerPort = 15; }},
      {{"-server-port", "1_000"}, -1, "", [](Config& c) { c.ServerPort = 1000; }},
      {{"-server-port", "0x_1F"}, -1, "", [](Config& c) { c.ServerPort = 31; }},
      {{"-db-port", "-9223372036854775808"}, -1, "", [](Config& c) { c.DBPort = INT64_MIN; }},
      {{"-db-port", "+7"}, -1, "", [](Config& c) { c.DBPort = 7; }},
      {{"-server-port", "08080"}, 2, "invalid value \"08080\" for flag -server-port: parse error", nullptr},
      {{"-server-port", "1__0"}, 2, "invalid value \"1__0\" for flag -server-port: parse error", nullptr},
      {{"-server-port", "_1"}, 2, "invalid value \"_1\" for flag -server-port: parse error", nullptr},
      {{"-server-port", "0x"}, 2, "invalid value \"0x\" for flag -server-port: parse error", nullptr},
      {{"-server-port", ""}, 2, "invalid value \"\" for flag -server-port: parse error", nullptr},
      {{"-server-port", "9223372036854775808"}, 2,
       "invalid value \"9223372036854775808\" for flag -server-port: value out of range", nullptr},
      {{"-server-port", "99999999999999999999"}, 2,
       "invalid value \"99999999999999999999\" for flag -server-port: value out of range", nullptr},
      {{"-db-port=a\tb"}, 2, "invalid value \"a\\tb\" for flag -db-port: parse error", nullptr},
      {{"-nope"}, 2, "flag provided but not defined: -nope", nullptr},
      {{"--nope=1"}, 2, "flag provided but not defined: -nope", nullptr},
      {{"---x"}, 2, "bad flag syntax: ---x", nullptr},
      {{"-=x"}, 2, "bad flag syntax: -=x", nullptr},
      {{"-server-ip"}, 2, "flag needs an argument: -server-ip", nullptr},
      {{"-h"}, 0, "", nullptr},
      {{"--help"}, 0, "", nullptr},
      {{"-socket", "/s", "-help"}, 0, "", nullptr},
      {{"serve", "-server-port", "9"}, -1, "", [](Config&) {}},
      {{"-", "-server-port", "9"}, -1, "", [](Config&) {}},
      {{"--", "-server-port", "9"}, -1, "", [](Config&) {}},
      {{"x", "-help"}, -1, "", [](Config&) {}},
      {{"-server-port", "1", "-server-port", "2"}, -1, "", [](Config& c) { c.ServerPort = 2; }},
      {{"-db-host", "-db-port"}, -1, "", [](Config& c) { c.DBServer = "-db-port"; }},
      {{"-server-mode=HTTP", "-socket=/x.sock"}, -1, "",
       [](Config& c) {
         // The mode is kept as written, in upper case, and is not checked against socket or http
         // while parsing.
         c.ServerMode = "HTTP";
         // -socket sets ServerUnixSocketDirectories.
         c.ServerUnixSocketDirectories = "/x.sock";
       }},
      {{"-config="}, -1, "", [](Config&) {}},
      {{"-config", "/etc/tn.json", "-server-port", "9000"}, -1, "", [](Config& c) { c.ServerPort = 9000; },
       "/etc/tn.json"},
  };
  // The arguments joined into one string only label failure messages.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    Config got;
    // ParseCommandLine writes flag values into got and reports through its result whether to run
    // or to exit.
    CommandLine cl = ParseCommandLine("tn-history", c.args, got);
    // A negative exit marks a case that must parse and return Run.
    if (c.exit < 0) {
      ASSERT_EQ(cl.action, CommandLine::Action::Run) << joined << cl.stderrText;
      // The expected Config is the defaults with the case's edit applied.
      Config want = defaults();
      c.edit(want);
      EXPECT_TRUE(got == want) << joined;
      // The path is only reported here; with "-config /etc/tn.json" the other flags still reach
      // got, and "-config=" yields an empty path.
      EXPECT_EQ(cl.configPath, c.configPath) << joined;
      continue;
    }
    // Every case with exit 0 or 2 must return Exit with that status.
    ASSERT_EQ(cl.action, CommandLine::Action::Exit) << joined;
    EXPECT_EQ(cl.exitStatus, c.exit) << joined;
    // Status 0 comes from -h, --help or -help, and stderr holds only the usage.
    if (c.exit == 0) {
      EXPECT_EQ(cl.stderrText, kUsage) << joined;
    } else {
      // Status 2 writes one error line, then the usage.
      EXPECT_EQ(cl.stderrText, c.message + "\n" + kUsage) << joined;
    }
  }
}

// Keys match fields without regard to case, and the last duplicate wins across spellings:
// {"DB_PORT": 1, "db_port": 2, "Db_Port": 3} gives 3. A null value or an unknown key leaves the
// Config unchanged. Only the first JSON value is read, so trailing text is ignored. Empty or blank
// input gives "EOF", and input cut short inside an object gives "unexpected EOF".
TEST(ConfigFile, Table) {
  struct Case {
    std::string text;
    std::string error;  // empty: success
    std::function<void(Config&)> edit;  // expected, from an all-empty Config
  };
  const Case cases[] = {
      {"{}", "", [](Config&) {}},
      {"null", "", [](Config&) {}},
      {R"({"server_mode":"http"})", "", [](Config& c) { c.ServerMode = "http"; }},
      {R"({"DB_PORT": 6543, "Server_Mode": "x"})", "",
       [](Config& c) {
         // "Server_Mode" reaches ServerMode, and the odd value "x" is stored as it is.
         c.DBPort = 6543;
         c.ServerMode = "x";
       }},
      {R"({"db_port": 1, "db_port": 2})", "", [](Config& c) { c.DBPort = 2; }},
      {R"({"DB_PORT": 1, "db_port": 2, "Db_Port": 3})", "", [](Config& c) { c.DBPort = 3; }},
      {R"({"db_port": null, "db_password": null, "unknown": [1, {"a": 2}]})", "", [](Config&) {}},
      {R"({"server_port": 9000} trailing garbage {)", "", [](Config& c) { c.ServerPort = 9000; }},
      {R"({"log_file_path":"/l","db_server":"h","db_uid":"u","db_password":"p","db_name":"n","db_ssl_mode":"require",
          "db_search_path":"a,b","db_unix_socket_directories":"/run","server_ip":"::1",
          "server_unix_socket_directories":"/s"})",
       "",
       [](Config& c) {
         // Each key sets its field; note that db_uid sets DBUser and db_server sets DBServer.
         c.LogFilePath = "/l";
         c.DBServer = "h";
         c.DBUser = "u";
         c.DBPassword = "p";
         c.DBName = "n";
         c.DBSSLMode = "require";
         c.DBSearchPath = "a,b";
         c.DBUnixSocketDirectories = "/run";
         c.ServerIP = "::1";
         c.ServerUnixSocketDirectories = "/s";
       }},
      {R"({"db_port": "5432"})", "cannot read string into field Config.db_port of type int64", nullptr},
      {R"({"db_port": 5432.5})", "cannot read number 5432.5 into field Config.db_port of type int64", nullptr},
      {R"({"db_port": 1e3})", "cannot read number 1000.0 into field Config.db_port of type int64", nullptr},
      {R"({"db_port": 9223372036854775808})",
       "cannot read number 9223372036854775808 into field Config.db_port of type int64", nullptr},
      {R"({"db_server": 5})", "cannot read number 5 into field Config.db_server of type string", nullptr},
      {"[]", "cannot read array into a value of type Config", nullptr},
      {"", "EOF", nullptr},
      {"  \n", "EOF", nullptr},
      {R"({"db_port": )", "unexpected EOF", nullptr},
  };
  for (const auto& c : cases) {
    auto got = ReadConfigFile(c.text);
    // An error case must fail, and its whole error text must match.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
    Config want;
    c.edit(want);
    // The result is compared against a default-constructed Config plus the case's edit, not
    // against defaults().
    EXPECT_TRUE(*got == want) << c.text;
  }
  // For a syntax error only the phrase "syntax error" is checked, not the whole message.
  auto bad = ReadConfigFile("{x}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
}

// Values are put in single quotes, with any quote or backslash escaped by a backslash, and the
// port appears only when connecting by host name.
TEST(GetDBConnStr, QuotingAndForms) {
  EXPECT_EQ(defaults().GetDBConnStr(),
            "host='localhost' port=5432 user='tn' password='' dbname='tn' sslmode='disable' search_path='public'");
  Config c = defaults();
  c.DBPassword = "it's a \\secret";
  // A socket directory takes the place of the host, and the port is then left out of the string.
  c.DBUnixSocketDirectories = "/run/post gres";
  c.DBPort = 1234;
  c.DBSearchPath = "a, b";
  EXPECT_EQ(c.GetDBConnStr(),
            "host='/run/post gres' user='tn' password='it\\'s a \\\\secret' dbname='tn' sslmode='disable' "
            "search_path='a, b'");
}

// Prefixes are accepted in either case (0B, 0O), and "0_7" is octal 7. A trailing underscore, a
// digit outside its base or a lone sign is a parse error. "-9223372036854775809", one below
// INT64_MIN, gives "value out of range" instead.
TEST(ParseIntLiteral, Forms) {
  static const struct {
    const char* text;
    int64_t value;
    const char* error;
  } cases[] = {
      {"0", 0, nullptr},          {"-0x10", -16, nullptr},    {"0B11", 3, nullptr},
      {"0O7", 7, nullptr},        {"0_7", 7, nullptr},        {"9223372036854775807", INT64_MAX, nullptr},
      {"1_", 0, "parse error"},   {"0b2", 0, "parse error"},  {"-", 0, "parse error"},
      {"-9223372036854775809", 0, "value out of range"},      {"12a", 0, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = ParseIntLiteral(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace config
