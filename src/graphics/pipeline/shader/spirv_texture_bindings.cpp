// Texture and sampler resource variables: one per distinct view or filter combination that the
// shader's fetches ask for, in the stage's descriptor set.
#include <fmt/format.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

using xenos::AnisoFilter;
using xenos::FetchOpDimension;
using xenos::TextureFilter;

// A 1D fetch is served by a 2D view. Mapping the dimension before both the search and the
// insertion lets a 1D and a 2D fetch of the same constant and signedness share one variable.
FetchOpDimension HostViewDimension(FetchOpDimension dimension) {
  return dimension == FetchOpDimension::k1D ? FetchOpDimension::k2D : dimension;
}

// Feeds the variable's name. The default covers 2D as well as 1D, which the caller has already
// turned into 2D.
const char* ViewDimensionName(FetchOpDimension dimension) {
  switch (dimension) {
    case FetchOpDimension::k3DOrStacked: return "3d";
    case FetchOpDimension::kCube: return "cube";
    default: return "2d";
  }
}

// Each filter becomes one letter of the sampler's name. Values without a case of their own, such
// as taking the filter from the fetch constant, give 'f'.
char FilterLetter(TextureFilter filter) {
  switch (filter) {
    case TextureFilter::kPoint: return 'p';
    case TextureFilter::kLinear: return 'l';
    case TextureFilter::kBaseMap: return 'b';
    default: return 'f';
  }
}

// "_a0" when disabled, "_a" and the largest ratio, nothing when the fetch constant decides.
std::string AnisotropySuffix(AnisoFilter aniso_filter) {
  if (aniso_filter == AnisoFilter::kUseFetchConst) return {};
  if (aniso_filter == AnisoFilter::kDisabled) return "_a0";
  // The enumerators count powers of two from kMax_1_1: that one gives 1 << 0, so "_a1", and a
  // value two above it gives 1 << 2, so "_a4".
  return fmt::format("_a{}", 1u << (uint32_t(aniso_filter) - uint32_t(AnisoFilter::kMax_1_1)));
}

}  // namespace

// Returns an index into texture_bindings_, not an id. A linear search reuses an entry that matches
// in constant, mapped dimension and signedness; otherwise a variable is created and appended, so
// earlier indices stay valid.
size_t SpirvShaderTranslator::FindOrAddTextureBinding(uint32_t fetch_constant, FetchOpDimension dimension,
                                                      bool is_signed) {
  dimension = HostViewDimension(dimension);
  for (size_t i = 0; i < texture_bindings_.size(); ++i) {
    const TextureBinding& binding = texture_bindings_[i];
    if (binding.fetch_constant == fetch_constant && binding.dimension == dimension &&
        binding.is_signed == is_signed) {
      return i;
    }
  }
  SpirvBuilder& b = *builder_;
  spv::Dim image_dimension = dimension == FetchOpDimension::k3DOrStacked ? spv::Dim3D
                             : dimension == FetchOpDimension::kCube      ? spv::DimCube
                                                                         : spv::Dim2D;
  constexpr unsigned kSampledWithSampler = 1;
  // 2D images are declared as arrays, so sampling them takes a third coordinate for the layer even
  // when the guest texture is 1D or plain 2D. 3D and cube images are not arrays.
  spv::Id image_type = b.makeImageType(type_float_, image_dimension, false, image_dimension == spv::Dim2D, false,
                                       kSampledWithSampler, spv::ImageFormatUnknown);
  std::string name =
      fmt::format("vn_texture{}_{}_{}", fetch_constant, ViewDimensionName(dimension), is_signed ? 's' : 'u');
  spv::Id variable = b.createVariable(spv::NoPrecision, spv::StorageClassUniformConstant, image_type, name.c_str());
  size_t index = texture_bindings_.size();
  b.addDecoration(variable, spv::DecorationDescriptorSet,
                  int(is_vertex_shader() ? kDescriptorSetTexturesVertex : kDescriptorSetTexturesPixel));
  // The binding number is the entry's position in texture_bindings_, so entries must not be
  // reordered or removed once their variable is decorated.
  b.addDecoration(variable, spv::DecorationBinding, int(index));
  AddResourceToInterface(variable);
  texture_bindings_.push_back({fetch_constant, dimension, is_signed, variable});
  return index;
}

// Every argument is part of the key, so one fetch constant can own several samplers. The returned
// index refers to sampler_bindings_ and is not a descriptor binding number.
size_t SpirvShaderTranslator::FindOrAddSamplerBinding(uint32_t fetch_constant, TextureFilter mag_filter,
                                                      TextureFilter min_filter, TextureFilter mip_filter,
                                                      AnisoFilter aniso_filter) {
  // 6 is no ratio of its own: it samples as 16:1.
  if (uint32_t(aniso_filter) == 6) aniso_filter = AnisoFilter::kMax_16_1;
  // The anisotropy value has been folded before this search, so requests for 6 and for kMax_16_1
  // end in the same entry and the same name.
  for (size_t i = 0; i < sampler_bindings_.size(); ++i) {
    const SamplerBinding& binding = sampler_bindings_[i];
    if (binding.fetch_constant == fetch_constant && binding.mag_filter == mag_filter &&
        binding.min_filter == min_filter && binding.mip_filter == mip_filter && binding.aniso_filter == aniso_filter) {
      return i;
    }
  }
  SpirvBuilder& b = *builder_;
  std::string name = fmt::format("vn_sampler{}_{}{}{}{}", fetch_constant, FilterLetter(mag_filter),
                                 FilterLetter(min_filter), FilterLetter(mip_filter), AnisotropySuffix(aniso_filter));
  spv::Id variable =
      b.createVariable(spv::NoPrecision, spv::StorageClassUniformConstant, b.makeSamplerType(), name.c_str());
  // The binding number is given when the module is complete, after every texture's.
  b.addDecoration(variable, spv::DecorationDescriptorSet,
                  int(is_vertex_shader() ? kDescriptorSetTexturesVertex : kDescriptorSetTexturesPixel));
  AddResourceToInterface(variable);
  sampler_bindings_.push_back({fetch_constant, mag_filter, min_filter, mip_filter, aniso_filter, variable});
  return sampler_bindings_.size() - 1;
}

// Keeps the order of texture_bindings_, so an element's position is also its descriptor binding
// number. The SPIR-V variable id is left out of the copy.
std::vector<SpirvShader::TextureBinding> SpirvShaderTranslator::PackedTextureBindings() const {
  std::vector<SpirvShader::TextureBinding> packed;
  for (const TextureBinding& binding : texture_bindings_) {
    // The reference is valid until the vector grows again, which is why it is used within this
    // iteration alone.
    SpirvShader::TextureBinding& out = packed.emplace_back(SpirvShader::TextureBinding{0});
    out.fetch_constant = binding.fetch_constant;
    out.dimension = binding.dimension;
    out.is_signed = binding.is_signed;
  }
  return packed;
}

// Keeps the order of sampler_bindings_. The anisotropy copied here is the folded value, so 6 does
// not appear in the result.
std::vector<SpirvShader::SamplerBinding> SpirvShaderTranslator::PackedSamplerBindings() const {
  std::vector<SpirvShader::SamplerBinding> packed;
  for (const SamplerBinding& binding : sampler_bindings_) {
    SpirvShader::SamplerBinding& out = packed.emplace_back(SpirvShader::SamplerBinding{0});
    out.fetch_constant = binding.fetch_constant;
    out.mag_filter = binding.mag_filter;
    out.min_filter = binding.min_filter;
    out.mip_filter = binding.mip_filter;
    out.aniso_filter = binding.aniso_filter;
  }
  return packed;
}

}  // namespace orvix::graphics
