// The one extension of the API that this stand-in has: a library made from MSL text also keeps the
// SPIR-V that the text was made from, and where the MSL generator put each SPIR-V resource, so that
// the stand-in can run the very shader through Vulkan. The real platform compiles the text itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"

namespace orvix::metal {

// kStorageImage: an image a kernel writes (a 2D texture in the encoder's texture slots).
enum class SpirvResourceKind { kUniformBuffer, kStorageBuffer, kSampledImage, kSampler, kCombinedImageSampler, kStorageImage };
enum class SpirvImageDimension { k2D, k2DArray, k3D, kCube };

inline constexpr uint32_t kNoArgumentBuffer = 0xFFFFFFFFu;

// One resource the module declares: its SPIR-V set and binding, and its Metal index in the stage
// (the [[buffer(n)]] of a buffer; the entry of a texture or sampler, in the argument struct at
// buffer `argument_buffer` when it is reached through one).
struct SpirvResourceBinding {
  uint32_t set = 0;
  uint32_t binding = 0;
  uint32_t array_size = 1;
  SpirvResourceKind kind = SpirvResourceKind::kUniformBuffer;
  SpirvImageDimension dimension = SpirvImageDimension::k2D;  // images only
  uint32_t metal_index = 0;
  uint32_t argument_buffer = kNoArgumentBuffer;
};

struct SpirvSource {
  std::vector<uint32_t> words;
  std::string entry_point = "main";  // the SPIR-V name
  MTL::FunctionType stage = MTL::FunctionTypeVertex;
  std::vector<SpirvResourceBinding> bindings;
};

// newLibrary with the SPIR-V the text was made from.
MTL::Library* NewLibraryWithSpirv(MTL::Device* device, const NS::String* source, const MTL::CompileOptions* options,
                                  SpirvSource spirv, NS::Error** error);
// What a library or function was made from; null for those made from MSL text alone.
const SpirvSource* SpirvOf(const MTL::Library* library);
const SpirvSource* SpirvOf(const MTL::Function* function);

}  // namespace orvix::metal
