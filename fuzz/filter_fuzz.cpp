// Filter text → BuildFilter: never crashes; every success keeps the
// placeholder invariant.
#include <cstdint>
#include <string_view>

#include "filter/sql.h"
#include "invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto c = filter::BuildFilter(text);
  if (c.ok()) CheckPlaceholders(c->text, c->params.size());
  return 0;
}
