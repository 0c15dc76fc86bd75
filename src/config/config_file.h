// Reading the JSON configuration file into a Config.
#pragma once

#include <string_view>

#include "common/result.h"
#include "config/config.h"

namespace config {

// Reads the first JSON value of text into a fresh Config whose fields start
// empty or zero. Keys match exactly first, then without regard to case;
// unknown keys are ignored; null counts as absent.
common::Result<Config> ReadConfigFile(std::string_view text);

}  // namespace config
