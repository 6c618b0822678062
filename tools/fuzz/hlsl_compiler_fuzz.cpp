// The run-time HLSL compiler over any text: the first byte picks the stage (bit 0), the rest is the
// text. It must refuse with a message at a place or give code of the compiled format, never crash;
// the code's constant table (with its defaults) reads back as written. With bit 1 of the first byte
// set the rest is a constant table as the listing reads it from guest memory instead: read or
// refused, never past its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 2) {
    const std::optional<std::vector<orvix::console::ShaderConstantTableEntry>> table =
        orvix::console::ParseShaderConstantTable(data + 1, size - 1);
    if (table && table->size() > orvix::console::kShaderConstantTableBound) std::abort();
    return 0;
  }
  const uint32_t type = (data[0] & 1) ? orvix::console::kGpuShaderTypePixel : orvix::console::kGpuShaderTypeVertex;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const orvix::console::ShaderCompileResult result = orvix::console::CompileHlsl(text, "main", type);
  // Exactly one of code and message, and code holds at least its header.
  const bool refused = result.error.has_value();
  if (refused != result.code.empty()) std::abort();
  if (!refused && result.code.size() < sizeof(orvix::console::GpuShaderCode)) std::abort();
  // A refusal names a place in the text, 1-based.
  if (refused && (result.error->line == 0 || result.error->column == 0)) std::abort();
  if (!refused) {
    const std::vector<uint8_t> bytes = orvix::console::ShaderConstantTableBytes(result.constant_table);
    const std::optional<std::vector<orvix::console::ShaderConstantTableEntry>> table =
        orvix::console::ParseShaderConstantTable(bytes.data(), bytes.size());
    if (!table || table->size() != result.constant_table.size()) std::abort();
    for (size_t i = 0; i < table->size(); ++i) {
      const auto &a = (*table)[i], &b = result.constant_table[i];
      if (a.name != b.name || a.register_set != b.register_set || a.register_index != b.register_index ||
          a.register_count != b.register_count || a.default_value != b.default_value) {
        std::abort();
      }
    }
  }
  return 0;
}
