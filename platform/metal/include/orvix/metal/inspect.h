// Read-back of what objects were made from, for tests and host implementations.
#pragma once

#include <string>

#include "Metal/MTLLibrary.hpp"

namespace MTL {
class DepthStencilDescriptor;
class DepthStencilState;
class Function;
class Library;
class RenderPipelineDescriptor;
class RenderPipelineState;
class SamplerDescriptor;
class SamplerState;
class ComputePipelineState;
}  // namespace MTL

namespace orvix::metal {

// The copies the states keep; valid while the state lives.
const MTL::RenderPipelineDescriptor& DescriptorOf(const MTL::RenderPipelineState* state);
const MTL::SamplerDescriptor& DescriptorOf(const MTL::SamplerState* state);
const MTL::DepthStencilDescriptor& DescriptorOf(const MTL::DepthStencilState* state);
const MTL::Function* FunctionOf(const MTL::ComputePipelineState* state);

// What a library was compiled with (the defaults when no options were given).
struct LibraryCompileOptions {
  bool fast_math_enabled = true;
  MTL::LanguageVersion language_version = MTL::LanguageVersion3_2;
  bool preserve_invariance = false;
};
const LibraryCompileOptions& CompileOptionsOf(const MTL::Library* library);

const std::string& SourceOf(const MTL::Library* library);
const std::string& SourceOf(const MTL::Function* function);
// Whether a host implementation was found for the function when it was made.
bool HasHostImplementation(const MTL::Function* function);

}  // namespace orvix::metal
