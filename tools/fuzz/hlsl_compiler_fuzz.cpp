// The run-time HLSL compiler over any text: the first byte picks the stage, the rest is the text.
// It must refuse with a message or give code of the compiled format, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t type = (data[0] & 1) ? orvix::console::kGpuShaderTypePixel : orvix::console::kGpuShaderTypeVertex;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const orvix::console::ShaderCompileResult result = orvix::console::CompileHlsl(text, "main", type);
  // Exactly one of code and message, and code holds at least its header.
  const bool refused = result.error.has_value();
  if (refused != result.code.empty()) std::abort();
  if (!refused && result.code.size() < sizeof(orvix::console::GpuShaderCode)) std::abort();
  return 0;
}
