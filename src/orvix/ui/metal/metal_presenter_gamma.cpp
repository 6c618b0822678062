// The console's display gamma ramps: one shared buffer with a texture view of each, and the two
// kernels that map the guest output through them.
#include <cstring>
#include <span>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/log.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_internal.h"
#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

// Both view formats, RGB10A2Unorm for the table and RG16Uint for PWL, take 4 bytes a texel, which
// is where the factor comes from.
constexpr NS::UInteger kGammaTableBytesPerRow = kGammaTableTexels * 4;
constexpr NS::UInteger kGammaPwlBytesPerRow = kGammaPwlTexels * 4;

// A view of the ramp buffer, or null.
orvix::metal::Ref<MTL::Texture> RampView(MTL::Buffer* buffer, MTL::PixelFormat format, NS::UInteger texels,
                                         NS::UInteger offset, NS::UInteger bytes_per_row) {
  // The options come from the buffer because Metal wants a texture made over a buffer to share its
  // storage and cache modes. The descriptor is autoreleased, so callers need a pool around this.
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::textureBufferDescriptor(
      format, texels, buffer->resourceOptions(), MTL::TextureUsageShaderRead);
  return orvix::metal::Ref<MTL::Texture>::Adopt(buffer->newTexture(descriptor, offset, bytes_per_row));
}

// The compute pipeline of a text's "entry_vn", with the device module it was made from, or null.
MTL::ComputePipelineState* CreateGammaPipeline(MTL::Device* device, const EmbeddedShader& shader,
                                               const orvix::metal::SpirvSource& spirv, const char* caller) {
  // The library and the function are plain owned pointers here, so each way out has to release
  // what was made up to that point. The pipeline goes back with its own reference, which the
  // callers adopt.
  NS::Error* error = nullptr;
  MTL::Library* library = orvix::metal::NewLibraryWithSpirv(
      device, NS::String::string(shader.text, NS::UTF8StringEncoding), nullptr, spirv, &error);
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "{}: failed to create {} library: {}", caller, shader.name,
                    ErrorText(error, "unknown"));
    return nullptr;
  }
  MTL::Function* function = library->newFunction(NS::String::string(kShaderEntryName, NS::UTF8StringEncoding));
  if (!function) {
    ORVIX_LOG_ERROR(log::core(), "{}: missing entry_vn for {}", caller, shader.name);
    library->release();
    return nullptr;
  }
  MTL::ComputePipelineState* pipeline = device->newComputePipelineState(function, &error);
  if (!pipeline) {
    ORVIX_LOG_ERROR(log::core(), "{}: failed to create {} pipeline: {}", caller, shader.name,
                    ErrorText(error, "unknown"));
  }
  // Reached with or without a pipeline. A pipeline doesn't need its library or function once it is
  // built, so both can go before it is returned.
  function->release();
  library->release();
  return pipeline;
}

}  // namespace

// Replaces both ramps at once. Returns true only when the table and the PWL view both exist; a
// failure past the device check leaves at least one valid flag false, and a copy that wants that
// ramp then goes without the gamma pass.
bool MetalPresenter::UpdateGammaRamp(const void* table, size_t table_bytes, const void* pwl, size_t pwl_bytes) {
  if (!table || !pwl || !table_bytes || !pwl_bytes) {
    ORVIX_LOG_WARN(log::core(), "MetalPresenter::UpdateGammaRamp: missing gamma ramp data");
    // The old buffer and views stay allocated, but CopyTextureToGuestOutput goes by these flags
    // and no longer maps through them.
    gamma_table_valid_ = false;
    gamma_pwl_valid_ = false;
    return false;
  }
  if (!device_) {
    ORVIX_LOG_WARN(log::core(), "MetalPresenter::UpdateGammaRamp: no Metal device");
    return false;
  }
  AutoreleaseScope autorelease;
  // The remembered answer of GammaRampIsIdentityFor describes the old contents. Kept past this
  // point, it could leave out the gamma pass for a ramp that does change colours.
  gamma_identity_.reset();
  // Copies already committed keep the old buffer and views alive: a change makes new ones.
  gamma_table_texture_ = {};
  gamma_pwl_texture_ = {};
  // The table lies first and PWL right behind it: a table of 1024 bytes puts PWL at byte 1024.
  // Options of 0 mean shared storage, so the CPU can write through contents().
  gamma_ramp_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(table_bytes + pwl_bytes, 0));
  if (!gamma_ramp_buffer_) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::UpdateGammaRamp: failed to allocate buffer");
    gamma_ramp_buffer_size_ = 0;
    gamma_table_valid_ = false;
    gamma_pwl_valid_ = false;
    return false;
  }
  gamma_ramp_buffer_size_ = uint32_t(gamma_ramp_buffer_->length());
  auto* contents = static_cast<std::byte*>(gamma_ramp_buffer_->contents());
  if (!contents) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::UpdateGammaRamp: gamma ramp buffer has no contents");
    gamma_table_valid_ = false;
    gamma_pwl_valid_ = false;
    return false;
  }
  std::memcpy(contents, table, table_bytes);
  std::memcpy(contents + table_bytes, pwl, pwl_bytes);
  gamma_pwl_offset_ = table_bytes;
  // Works from the caller's bytes, not the buffer. Its failure doesn't alter the result here,
  // since the views alone decide whether the ramps are valid.
  MakeGammaLevels(table, table_bytes, pwl, pwl_bytes);

  gamma_table_texture_ =
      RampView(gamma_ramp_buffer_.get(), MTL::PixelFormatRGB10A2Unorm, kGammaTableTexels, 0, kGammaTableBytesPerRow);
  if (!gamma_table_texture_)
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::UpdateGammaRamp: failed to create table texture");
  gamma_pwl_texture_ =
      RampView(gamma_ramp_buffer_.get(), MTL::PixelFormatRG16Uint, kGammaPwlTexels, table_bytes, kGammaPwlBytesPerRow);
  if (!gamma_pwl_texture_)
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::UpdateGammaRamp: failed to create PWL texture");
  // Each flag follows its own view, so a copy through one ramp can still run when the view of the
  // other could not be made.
  gamma_table_valid_ = bool(gamma_table_texture_);
  gamma_pwl_valid_ = bool(gamma_pwl_texture_);
  return gamma_table_valid_ && gamma_pwl_valid_;
}

// Both level buffers are dropped first, so that an early return leaves null and not the levels of
// the previous ramp. CopyTextureToGuestOutput then binds no levels, and EncodeSwapPaint declines
// to paint through a ramp.
void MetalPresenter::MakeGammaLevels(const void* table, size_t table_bytes, const void* pwl, size_t pwl_bytes) {
  gamma_levels_buffer_ = {};
  gamma_slot_levels_buffer_ = {};
  // Copying with memcpy lets the input have any alignment. A tail shorter than a word is dropped:
  // 10 bytes give 2 words.
  auto words = [](const void* bytes, size_t size) {
    std::vector<uint32_t> copied(size / sizeof(uint32_t));
    std::memcpy(copied.data(), bytes, copied.size() * sizeof(uint32_t));
    return copied;
  };
  const std::vector<uint32_t> table_levels = GammaOutputLevels(words(table, table_bytes), false);
  const std::vector<uint32_t> pwl_levels = GammaOutputLevels(words(pwl, pwl_bytes), true);
  if (table_levels.empty() || pwl_levels.empty()) return;  // the C++ kernels run alone
  const size_t table_size = table_levels.size() * sizeof(uint32_t);
  gamma_levels_buffer_ =
      Ref<MTL::Buffer>::Adopt(device_->newBuffer(table_size + pwl_levels.size() * sizeof(uint32_t), 0));
  if (!gamma_levels_buffer_ || !gamma_levels_buffer_->contents()) {
    gamma_levels_buffer_ = {};
    return;
  }
  auto* contents = static_cast<std::byte*>(gamma_levels_buffer_->contents());
  std::memcpy(contents, table_levels.data(), table_size);
  std::memcpy(contents + table_size, pwl_levels.data(), pwl_levels.size() * sizeof(uint32_t));
  gamma_pwl_levels_offset_ = table_size;
  // The swap pass's: the same halves for each slot format, as SwapLevelsOffset finds them.
  std::vector<uint32_t> slot_levels;
  // The nesting fixes the layout: 8-bit table, 8-bit PWL, 10-bit table, 10-bit PWL.
  // EncodeSwapPaint computes its offsets from this order, so the two must change together.
  for (const MTL::PixelFormat slot : {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGB10A2Unorm}) {
    for (const std::vector<uint32_t>* levels : {&table_levels, &pwl_levels}) {
      const std::vector<uint32_t> held = GammaSlotLevels(*levels, slot);
      slot_levels.insert(slot_levels.end(), held.begin(), held.end());
    }
  }
  gamma_slot_levels_buffer_ =
      Ref<MTL::Buffer>::Adopt(device_->newBuffer(slot_levels.size() * sizeof(uint32_t), 0));
  // Only painting through a ramp during the swap is lost here; the levels for the plain gamma
  // pass, made above, stay in use.
  if (!gamma_slot_levels_buffer_ || !gamma_slot_levels_buffer_->contents()) {
    gamma_slot_levels_buffer_ = {};
    return;
  }
  std::memcpy(gamma_slot_levels_buffer_->contents(), slot_levels.data(), slot_levels.size() * sizeof(uint32_t));
}

// Remembers one answer, for the last ramp kind and pair of formats asked about, so that a run of
// like copies scans the ramp once. UpdateGammaRamp clears it.
bool MetalPresenter::GammaRampIsIdentityFor(bool pwl, MTL::PixelFormat source, MTL::PixelFormat destination) {
  const GammaIdentity key{pwl, source, destination, false};
  if (gamma_identity_ && gamma_identity_->SameCopy(key)) return gamma_identity_->identity;
  // Stored before the checks with identity false: a ramp that can't be read is remembered as one
  // that changes colours, and the gamma pass stays in.
  gamma_identity_ = key;
  const size_t offset = pwl ? gamma_pwl_offset_ : 0;
  const size_t words = pwl ? kGammaPwlTexels : kGammaTableTexels;
  const auto* contents = gamma_ramp_buffer_ ? static_cast<const std::byte*>(gamma_ramp_buffer_->contents()) : nullptr;
  // The cast below needs a word-aligned offset, and the whole ramp has to lie inside the buffer:
  // 256 words at offset 1024 need 2048 bytes.
  if (!contents || offset % sizeof(uint32_t) || offset + words * sizeof(uint32_t) > gamma_ramp_buffer_size_) {
    return false;
  }
  const std::span ramp(reinterpret_cast<const uint32_t*>(contents + offset), words);
  gamma_identity_->identity = GammaRampIsIdentity(ramp, pwl, source, destination);
  return gamma_identity_->identity;
}

bool MetalPresenter::EnsurePresentPipelines() {
  // Tested ahead of the tried flag, so that pipelines made by the first attempt go on being
  // reported as ready.
  if (present_sampler_ && present_pipelines_[0] && present_pipelines_[1] && present_pipelines_[2]) return true;
  // Made once: a swap that finds them missing runs the copy's own pass, without logging again.
  if (!device_ || present_pipelines_tried_) return false;
  present_pipelines_tried_ = true;
  AutoreleaseScope autorelease;
  if (!present_sampler_) {
    present_sampler_ = Ref<MTL::SamplerState>::Adopt(NewPaintSampler(device_));
  }
  // The enum's value is the index into present_pipelines_, here and in EncodeSwapPaint.
  for (const PresentGamma gamma : {PresentGamma::kNone, PresentGamma::kTable, PresentGamma::kPwl}) {
    Ref<MTL::ComputePipelineState>& pipeline = present_pipelines_[uint32_t(gamma)];
    if (!pipeline) {
      pipeline = Ref<MTL::ComputePipelineState>::Adopt(
          CreateGammaPipeline(device_, PresentGuestOutputShader(gamma), PresentGuestOutputSpirv(gamma),
                              "MetalPresenter::EnsurePresentPipelines"));
    }
  }
  return present_sampler_ && present_pipelines_[0] && present_pipelines_[1] && present_pipelines_[2];
}

// Keeps no record of a failed attempt: a missing pipeline is tried again at the next call, while
// one that exists is kept. CopyTextureToGuestOutput calls this for its copies whether or not a
// ramp is loaded.
bool MetalPresenter::EnsureApplyGammaPipelines() {
  if (apply_gamma_table_pipeline_ && apply_gamma_pwl_pipeline_) return true;
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::EnsureApplyGammaPipelines: No Metal device");
    return false;
  }
  AutoreleaseScope autorelease;
  if (!apply_gamma_table_pipeline_) {
    apply_gamma_table_pipeline_ =
        Ref<MTL::ComputePipelineState>::Adopt(CreateGammaPipeline(
        device_, ApplyGammaTableShader(), ApplyGammaSpirv(false), "MetalPresenter::EnsureApplyGammaPipelines"));
  }
  if (!apply_gamma_pwl_pipeline_) {
    apply_gamma_pwl_pipeline_ =
        Ref<MTL::ComputePipelineState>::Adopt(CreateGammaPipeline(
        device_, ApplyGammaPwlShader(), ApplyGammaSpirv(true), "MetalPresenter::EnsureApplyGammaPipelines"));
  }
  // Both are asked for although a copy uses one, so a single failed pipeline turns off the gamma
  // path for both ramps.
  return apply_gamma_table_pipeline_ && apply_gamma_pwl_pipeline_;
}

}  // namespace orvix::ui::metal
