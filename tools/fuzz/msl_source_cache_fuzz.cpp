// libFuzzer entry: an MSL source cache file is served or rejected, never crashes; a served text
// is exactly what the file's header describes, and it encodes back to the file's leading bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "orvix/graphics/metal/msl_source_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvix::graphics::metal;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The key the file names, so that inputs get past the key check; and one it does not name.
  uint64_t named_key = 0;
  if (size >= 16) std::memcpy(&named_key, data + 8, sizeof(named_key));
  for (uint64_t key : {named_key, ~named_key}) {
    std::string text = "left over";
    MslSourceCacheFileError error = DecodeMslSourceCacheFile(bytes, key, &text);
    if (error != MslSourceCacheFileError::kOk) {
      if (!text.empty()) std::abort();
      continue;
    }
    if (key != named_key || text.empty() || text.size() > kMslSourceCacheMaxTextBytes) std::abort();
    std::string encoded = EncodeMslSourceCacheFile(key, text);
    if (encoded.size() > size || std::memcmp(encoded.data(), data, encoded.size()) != 0) std::abort();
  }
  return 0;
}
