// Reading a request body into a ViewDefine.
#pragma once

#include <string_view>

#include "common/result.h"
#include "models/view_define.h"

namespace json {

// Reads the first JSON value of body, which must be an object or null.
// Keys match exactly first, then without regard to case; unknown keys are
// ignored; null leaves a field absent. A value of a wrong type does not stop
// the reading: the first mismatch is the failure once all is read.
common::Result<models::ViewDefine> ReadViewDefine(std::string_view body);

}  // namespace json
