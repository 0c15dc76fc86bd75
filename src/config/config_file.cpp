/*
 * Decodes the configuration JSON into a Config: kKeys and the texts array share one index, where
 * nullptr marks the two integer ports at 2 and 10. Type errors are collected across all keys, and
 * only the first one is returned.
 */
#include "config/config_file.h"

#include "json/json_reader.h"

namespace config {

namespace {

const std::vector<std::string_view> kKeys = {
    "log_file_path", "db_server",      "db_port",     "db_uid",
    "db_password",   "db_name",        "db_ssl_mode", "db_search_path",
    "db_unix_socket_directories",      "server_ip",   "server_port",
    "server_unix_socket_directories",  "server_mode",
};

}  // namespace

common::Result<Config> ReadConfigFile(std::string_view text) {
  auto doc = json::ReadFirstValue(text);
  if (!doc) return doc.takeError();
  Config cfg;
  // A null document yields the all-empty Config rather than a failure.
  if (doc->is_null()) return cfg;
  if (!doc->is_object()) {
    return common::Fail("cannot read " + json::KindName(*doc) + " into a value of type Config");
  }
  std::string* texts[] = {&cfg.LogFilePath, &cfg.DBServer, nullptr, &cfg.DBUser, &cfg.DBPassword,
                          &cfg.DBName, &cfg.DBSSLMode, &cfg.DBSearchPath, &cfg.DBUnixSocketDirectories,
                          &cfg.ServerIP, nullptr, &cfg.ServerUnixSocketDirectories, &cfg.ServerMode};
  json::TypeErrors errs;
  for (const auto& [key, v] : doc->items()) {
    int i = json::MatchKey(kKeys, key);
    if (i < 0) continue;
    std::string path = "Config." + std::string(kKeys[i]);
    if (texts[i]) {
      // Null clears the field first, so it ends empty as if the key were absent.
      if (v.is_null()) texts[i]->clear();
      errs.ReadString(v, path, *texts[i]);
      continue;
    }
    int64_t& field = i == 2 ? cfg.DBPort : cfg.ServerPort;
    std::optional<int64_t> n;
    errs.ReadInt64(v, path, n);
    // A null or unreadable port ends as 0.
    field = n.value_or(0);
  }
  if (errs.any()) return common::Fail(errs.first());
  return cfg;
}

}  // namespace config
