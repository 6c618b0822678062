// The guest output: each published front buffer copied into the texture of a mailbox slot, through
// the console's gamma ramp when one is loaded, through a conversion kernel when the formats or the
// channel order differ, or by a plain blit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "Metal/Metal.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_capture.h"
#include "orvix/ui/metal/metal_presenter_internal.h"
#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

// Threads of a conversion group along each axis. The dispatch gives the exact region and Metal
// cuts the groups at the edge: 1280x720 is 80 by 45 full groups, while 1920x1080 ends in a row of
// groups 8 threads high.
constexpr NS::UInteger kConvertThreadgroupSize = 16;

// kIdentityGamma: a ramp that changes nothing, whose pass is left out (GammaRampIsIdentity).
enum class CopyPath { kGamma, kIdentityGamma, kShader, kBlit };

// The last copy path that was logged, for the whole process: a path is logged when it changes.
struct PresentPath {
  MTL::PixelFormat source;
  MTL::PixelFormat destination;
  bool swap;
  // Tells a kernel copy from a blit between the same two formats, which would otherwise compare
  // equal.
  bool not_blit;
  bool identity_gamma = false;
  bool operator==(const PresentPath&) const = default;
};

// Compares and stores under one lock, so that two threads changing to the same path log it once.
// The invalid formats at the start match no real copy, which makes the first one count as a
// change.
bool PresentPathChanged(const PresentPath& path) {
  static std::mutex mutex;
  static PresentPath logged{MTL::PixelFormatInvalid, MTL::PixelFormatInvalid, false, false};
  std::lock_guard lock(mutex);
  if (logged == path) return false;
  logged = path;
  return true;
}

// Covers the two 8-bit sRGB formats that CopyTextureToGuestOutput knows a linear twin for; another
// sRGB format would be treated as plain.
bool IsSrgb8(MTL::PixelFormat format) {
  return format == MTL::PixelFormatRGBA8Unorm_sRGB || format == MTL::PixelFormatBGRA8Unorm_sRGB;
}

uint32_t Number(MTL::PixelFormat format) { return uint32_t(format); }

// Counts slices the way a texture view's slice range does, where a cube's faces are slices of
// their own: a cube has 6, an array of 2 cubes has 12. A 3D texture falls to the default of 1, as
// its depth is not made of slices.
NS::UInteger SliceCount(const MTL::Texture* texture) {
  switch (texture->textureType()) {
    case MTL::TextureType1DArray:
    case MTL::TextureType2DArray:
    case MTL::TextureType2DMultisampleArray:
      return texture->arrayLength();
    case MTL::TextureTypeCube:
      return 6;
    case MTL::TextureTypeCubeArray:
      return 6 * texture->arrayLength();
    default:
      return 1;
  }
}

// Serves the mailbox slots and the copies for the frame dump. Private storage keeps the texels out
// of the CPU's reach; the usage lets kernels write the texture and later passes read it.
orvix::metal::Ref<MTL::Texture> NewPrivateTexture(MTL::Device* device, MTL::PixelFormat format, uint32_t width,
                                                  uint32_t height) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
  descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite);
  descriptor->setStorageMode(MTL::StorageModePrivate);
  return orvix::metal::Ref<MTL::Texture>::Adopt(device->newTexture(descriptor));
}

// From the steady clock, so that a change of the system time can't bend the interval between two
// refreshes.
uint64_t SteadyNanoseconds() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Gives back the slot's texture when size and format still match, or a new one that is not yet
// stored in the slot: RefreshGuestOutputImpl does that. A front buffer going from 1280x720 to
// 1920x1080 thus replaces each slot's texture when that slot is next refreshed.
orvix::metal::Ref<MTL::Texture> MetalPresenter::GuestOutputTextureFor(uint32_t slot, uint32_t width,
                                                                      uint32_t height) const {
  const MTL::PixelFormat format =
      cvars::metal_presenter_force_10bpc.get() ? MTL::PixelFormatRGB10A2Unorm : MTL::PixelFormatRGBA8Unorm;
  const Ref<MTL::Texture>& current = guest_output_textures_[slot];
  if (current && current->width() == width && current->height() == height && current->pixelFormat() == format) {
    return current;
  }
  if (!device_) return {};
  return NewPrivateTexture(device_, format, width, height);
}

// Fills one mailbox slot by running the refresher with the slot's texture. For the length of that
// call the refreshing_ members describe the slot, and a CopyTextureToGuestOutput made inside it
// may also paint a drawable through EncodeSwapPaint. Frame number, event value and refresh time
// are recorded only when the refresher succeeds.
bool MetalPresenter::RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width,
                                            uint32_t frontbuffer_height, GuestOutputRefresher refresher,
                                            bool& is_8bpc_out) {
  if (mailbox_index >= kGuestOutputMailboxSize) {
    ORVIX_LOG_ERROR(log::core(), "Metal RefreshGuestOutputImpl: Invalid mailbox index {}", mailbox_index);
    is_8bpc_out = false;
    return false;
  }
  AutoreleaseScope autorelease;
  Ref<MTL::Texture> texture = GuestOutputTextureFor(mailbox_index, frontbuffer_width, frontbuffer_height);
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "Metal RefreshGuestOutputImpl: Failed to create guest output texture");
    is_8bpc_out = false;
    return false;
  }
  guest_output_textures_[mailbox_index] = texture;
  is_8bpc_out = false;
  MetalGuestOutputRefreshContext context(is_8bpc_out, texture.get());
  // The slot's earlier swap painting is superseded; its drawable, never presented, may be painted again.
  swap_drawable_spare_ = std::move(swap_drawables_[mailbox_index]);
  refreshing_slot_ = mailbox_index;
  refreshing_properties_ = {frontbuffer_width, frontbuffer_height, frontbuffer_width, frontbuffer_height, false};
  // A pointer and not a copy of the value: the context was given the same variable, and
  // EncodeSwapPaint wants what it holds at the time of painting.
  refreshing_is_8bpc_ = &is_8bpc_out;
  const bool refreshed = refresher(context);
  // The pointer leads to the caller's variable, so it must not outlive this call. With it null, a
  // copy made outside a refresh gets no swap painting.
  refreshing_slot_ = kNoMailboxIndex;
  refreshing_is_8bpc_ = nullptr;
  // Lets go of a spare that no painting took up, which gives the drawable back to its layer.
  swap_drawable_spare_ = {};
  if (!refreshed) {
    ORVIX_LOG_WARN(log::core(), "Metal RefreshGuestOutputImpl: Refresher callback failed");
    // A copy inside the callback may have painted a drawable before the refresher failed. It is
    // dropped, so that no frame that was not published can be shown from it.
    swap_drawables_[mailbox_index] = {};
    return false;
  }
  {
    std::lock_guard lock(last_refreshed_mutex_);
    last_refreshed_mailbox_ = int32_t(mailbox_index);
  }
  guest_output_event_values_[mailbox_index] = context.event_value();
  // The counter's old value plus one, so frames are numbered from 1 and a failed refresh uses up
  // no number. The frame dump chooses by this number.
  const uint64_t frame = guest_output_refresh_count_.fetch_add(1) + 1;
  guest_output_frame_ids_[mailbox_index] = frame;
  // Stored after the drawable and the frame id are in place. With release order, a thread that
  // reads this number with acquire also sees those writes.
  if (swap_drawables_[mailbox_index]) swap_painted_frame_.store(frame, std::memory_order_release);
  RecordRefreshTime();
  if (FrameDumpChosen(frame)) DumpGuestOutput(texture.get(), frame);
  return true;
}

void MetalPresenter::DumpGuestOutput(MTL::Texture* texture, uint64_t frame) {
  // The slot is written again by a later refresh: the writer gets a copy of its own, which this
  // queue makes after the copy into the slot. Nothing here waits for the GPU.
  Ref<MTL::Texture> copy = NewPrivateTexture(device_, texture->pixelFormat(), uint32_t(texture->width()),
                                             uint32_t(texture->height()));
  // Each step runs only if the one before gave something, so that a missing texture, queue, buffer
  // or encoder all end in the one check below. The frame is then skipped in the dump, while the
  // refresh itself still counts as done.
  MTL::CommandBuffer* command_buffer = copy && command_queue_ ? command_queue_->commandBuffer() : nullptr;
  MTL::BlitCommandEncoder* blit = command_buffer ? command_buffer->blitCommandEncoder() : nullptr;
  if (!blit) {
    ORVIX_LOG_ERROR(log::core(), "Frame dump: frame {}: no texture or command buffer for its copy; not written", frame);
    return;
  }
  blit->copyFromTexture(texture, 0, 0, MTL::Origin::Make(0, 0, 0),
                        MTL::Size::Make(texture->width(), texture->height(), 1), copy.get(), 0, 0,
                        MTL::Origin::Make(0, 0, 0));
  blit->endEncoding();
  // The handler is asked for before the commit because Metal takes completion handlers only until
  // then. The folder is looked up here, on the calling thread, and not when the GPU has finished.
  const std::function<void(MTL::CommandBuffer*)> done = frame_dumps_.Add(copy, frame, FrameDumpFolder());
  if (!done) return;  // the buffer is let go uncommitted
  command_buffer->addCompletedHandler(done);
  command_buffer->commit();
}

// Keeps the longest gap between two successful refreshes, in microseconds: stamps 16,700,000 ns
// apart give 16700. A gap too long for 32 bits, about 71 minutes, is held at the largest value and
// doesn't wrap to a small one.
void MetalPresenter::RecordRefreshTime() {
  const uint64_t now = SteadyNanoseconds();
  // Zero means that no refresh has been timed yet, so the first one only leaves its stamp.
  if (last_refresh_time_ != 0) {
    const uint32_t interval_us =
        uint32_t(std::min<uint64_t>((now - last_refresh_time_) / 1000, std::numeric_limits<uint32_t>::max()));
    uint32_t peak = guest_refresh_peak_us_.load(std::memory_order_relaxed);
    // A failed exchange loads the present value into peak, and the test runs again. With 17000 to
    // store over 16000, another thread's 18000 ends the loop and its 0 leads to a second try, so a
    // larger peak is never overwritten by a smaller one.
    while (interval_us > peak && !guest_refresh_peak_us_.compare_exchange_weak(peak, interval_us)) {
    }
  }
  last_refresh_time_ = now;
}

// Encodes one copy and commits it without waiting. It settles first which view to read, then which
// path to take, then encodes that path, the probe and the event signal into a single command
// buffer. Each false return comes before the commit, so no work from a failed call reaches the
// GPU. The event value handed out is therefore one to wait for only when the result is true.
bool MetalPresenter::CopyTextureToGuestOutput(MTL::Texture* source, MTL::Texture* destination, uint32_t width,
                                              uint32_t height, bool swap_red_blue, bool use_pwl_gamma,
                                              uint64_t* event_value_out) {
  if (!source || !destination) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Invalid textures");
    return false;
  }
  if (event_value_out) *event_value_out = 0;
  AutoreleaseScope autorelease;
  // Retains what it uses: a gamma ramp replaced meanwhile stays alive until the copy completes.
  MTL::CommandBuffer* command_buffer = command_queue_ ? command_queue_->commandBuffer() : nullptr;
  if (!command_buffer) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Failed to create command buffer");
    return false;
  }
  const bool markers = DebugMarkersEnabled();
  if (markers) command_buffer->setLabel(MTLSTR("VantriGuestOutputCopy"));
  // An atomic step gives each copy its own value, from 1 upwards. A copy that fails later leaves a
  // gap; a shared event's waiters also wake at a larger value, so the next copy's signal covers
  // it.
  const uint64_t event_value = event_value_counter_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (event_value_out) *event_value_out = event_value;

  // The region that the request and both textures have in common: 1280x720 asked from a 1280x704
  // source gives 1280x704. The rest of the destination is not written by this copy.
  const uint32_t copy_width = uint32_t(std::min<NS::UInteger>({width, source->width(), destination->width()}));
  const uint32_t copy_height = uint32_t(std::min<NS::UInteger>({height, source->height(), destination->height()}));
  if (!copy_width || !copy_height) {
    ORVIX_LOG_WARN(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Empty copy region");
    return false;
  }
  ProbeOutputTexture(command_buffer, source, event_value, "before_gamma");

  // Views that the copy reads instead of the source; the command buffer keeps its own references.
  MTL::Texture* copy_source = source;
  // Each view is made from the one before: linear, then single slice, then exchanged channels.
  // They are declared out here because copy_source is a bare pointer into the latest one and is
  // used until the passes are encoded.
  Ref<MTL::Texture> linear_view, slice_view, swap_view;
  // Reads of an sRGB texture return linear values, where the guest output holds the stored ones.
  bool read_decodes_srgb = false;
  if (IsSrgb8(copy_source->pixelFormat())) {
    // The linear twin reads the same bytes without decoding: a stored 128 comes back as about
    // 0.502, where the sRGB format would return about 0.216.
    const MTL::PixelFormat linear = copy_source->pixelFormat() == MTL::PixelFormatRGBA8Unorm_sRGB
                                        ? MTL::PixelFormatRGBA8Unorm
                                        : MTL::PixelFormatBGRA8Unorm;
    linear_view = Ref<MTL::Texture>::Adopt(copy_source->newTextureView(linear));
    if (linear_view) {
      copy_source = linear_view.get();
    } else {
      // The source keeps its sRGB format then, which differs from a slot's RGBA8 or RGB10A2.
      // Without a gamma ramp the copy so goes to the conversion kernel, which is told to encode
      // again.
      read_decodes_srgb = true;
    }
  }
  if (copy_source->textureType() == MTL::TextureType2DArray) {
    if (copy_source->arrayLength() != 1) {
      ORVIX_LOG_WARN(log::core(), "MetalPresenter::CopyTextureToGuestOutput: array source has {} slices; using slice 0",
                     copy_source->arrayLength());
    }
    // Keeps the format, so a linear view made above stays linear, and passes on the swizzle. If it
    // fails, the array itself remains the source, for which the conversion has a pipeline of its
    // own.
    slice_view = Ref<MTL::Texture>::Adopt(copy_source->newTextureView(
        copy_source->pixelFormat(), MTL::TextureType2D, NS::Range::Make(0, copy_source->mipmapLevelCount()),
        NS::Range::Make(0, 1), copy_source->swizzle()));
    if (slice_view) {
      copy_source = slice_view.get();
    } else {
      ORVIX_LOG_WARN(log::core(),
                     "MetalPresenter::CopyTextureToGuestOutput: failed to create 2D view for array source");
    }
  }
  bool forced_swap = false;
  // A swizzled view makes the exchange as texels are read, without a further pass. Type, mip
  // levels and slices stay as they were, so an array that could not be narrowed remains an array.
  if (swap_red_blue) {
    swap_view = Ref<MTL::Texture>::Adopt(copy_source->newTextureView(
        copy_source->pixelFormat(), copy_source->textureType(), NS::Range::Make(0, copy_source->mipmapLevelCount()),
        NS::Range::Make(0, SliceCount(copy_source)),
        MTL::TextureSwizzleChannels::Make(MTL::TextureSwizzleBlue, MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed,
                                          MTL::TextureSwizzleAlpha)));
    if (swap_view) {
      copy_source = swap_view.get();
    } else {
      // No view, so a kernel has to swap: this flag carries the duty to the conversion, and
      // swap_owed, true in the same case, carries it to the gamma kernels.
      forced_swap = true;
    }
  }
  // Taken from the view that is really read. An RGBA8 sRGB source with its linear view thus counts
  // as RGBA8 and can be blitted into an RGBA8 slot.
  const MTL::PixelFormat source_format = copy_source->pixelFormat();
  const MTL::PixelFormat destination_format = destination->pixelFormat();
  // Encoding again gives the stored values back when the source's sRGB texels are read decoded.
  const bool encode_srgb = IsSrgb8(destination_format) ? !IsSrgb8(source_format) : read_decodes_srgb;

  const bool gamma_ready = EnsureApplyGammaPipelines();
  // Validity is tracked for each ramp, and only the one this copy asked for matters. Without it
  // the colours are copied unmapped, which still counts as success.
  const bool ramp_valid = use_pwl_gamma ? gamma_pwl_valid_ : gamma_table_valid_;
  const bool swap_owed = swap_red_blue && !swap_view;
  // A blit copies texels as they are stored, without a view's swizzle: a swap view needs a kernel.
  CopyPath path = gamma_ready && ramp_valid ? CopyPath::kGamma
                  : (source_format != destination_format || forced_swap || encode_srgb || swap_view)
                      ? CopyPath::kShader
                      : CopyPath::kBlit;
  // An exchange still owed keeps the gamma path even for a ramp that changes nothing, because the
  // identity branches pass no swap on to their kernels.
  if (path == CopyPath::kGamma && !swap_owed &&
      GammaRampIsIdentityFor(use_pwl_gamma, source_format, destination_format)) {
    path = CopyPath::kIdentityGamma;
  }

  // One pass of a conversion kernel from `from` into the destination.
  auto encode_convert = [&](MTL::Texture* from, uint32_t flags, NS::String* label) {
    // The two kernels are declared for a 2D texture and a 2D array, so another type can't be bound
    // to either. False makes the caller return with the command buffer uncommitted.
    const MTL::TextureType from_type = from->textureType();
    if (from_type != MTL::TextureType2D && from_type != MTL::TextureType2DArray) {
      ORVIX_LOG_ERROR(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: Unsupported source texture type {} for conversion",
                      uint32_t(from_type));
      return false;
    }
    if (!EnsureCopyTextureConvertPipelines()) return false;
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    if (!encoder) {
      ORVIX_LOG_ERROR(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Failed to create compute encoder");
      return false;
    }
    if (markers) encoder->setLabel(label);
    encoder->setComputePipelineState(from_type == MTL::TextureType2DArray ? copy_convert_pipeline_2d_array_.get()
                                                                          : copy_convert_pipeline_2d_.get());
    encoder->setTexture(from, 0);
    encoder->setTexture(destination, 1);
    const CopyConstants constants{copy_width, copy_height, 0, flags};
    encoder->setBytes(&constants, sizeof(constants), 0);
    encoder->dispatchThreads(MTL::Size::Make(copy_width, copy_height, 1),
                             MTL::Size::Make(kConvertThreadgroupSize, kConvertThreadgroupSize, 1));
    encoder->endEncoding();
    return true;
  };

  // The branches below rest on a rule of EncodeSwapPaint: true means its pass already wrote the
  // slot, false means it put nothing into the command buffer. That is why a call that declines can
  // fall through to the ordinary pass of the same path.
  const PresentGamma swap_gamma = use_pwl_gamma ? PresentGamma::kPwl : PresentGamma::kTable;
  if (path == CopyPath::kGamma &&
      EncodeSwapPaint(command_buffer, copy_source, destination, copy_width, copy_height, swap_owed, swap_gamma)) {
    // The same key as for the gamma pass without painting, so going from one to the other logs
    // nothing; a new format or exchange does.
    if (PresentPathChanged({source_format, destination_format, swap_owed, true})) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: present path=gamma and paint src={} dst={} pwl={} "
                      "swap_rb={}",
                      Number(source_format), Number(destination_format), use_pwl_gamma, swap_owed);
    }
  } else if (path == CopyPath::kIdentityGamma &&
             EncodeSwapPaint(command_buffer, copy_source, destination, copy_width, copy_height, false,
                             PresentGamma::kNone)) {
    if (PresentPathChanged({source_format, destination_format, false, true, true})) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: present path=identity gamma and paint src={} dst={}",
                      Number(source_format), Number(destination_format));
    }
  } else if (path == CopyPath::kGamma) {
    // One pass into the slot, whatever its format: the kernel holds its output to 10 bits itself and
    // makes the exchange that no view could.
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    if (!encoder) {
      ORVIX_LOG_ERROR(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: Failed to create compute encoder for gamma");
      return false;
    }
    if (markers) encoder->setLabel(MTLSTR("ApplyGamma"));
    encoder->setComputePipelineState(use_pwl_gamma ? apply_gamma_pwl_pipeline_.get()
                                                   : apply_gamma_table_pipeline_.get());
    // Texture 0 is the ramp, 1 the source and 2 the slot. EncodeSwapPaint binds in the same order
    // and adds the drawable as 3.
    encoder->setTexture(use_pwl_gamma ? gamma_pwl_texture_.get() : gamma_table_texture_.get(), 0);
    encoder->setTexture(copy_source, 1);
    encoder->setTexture(destination, 2);
    // The device's module reads the ramp as levels; the C++ kernel reads the view.
    if (gamma_levels_buffer_) {
      // One buffer holds the levels of both ramps. The table's begin at 0 and PWL's at the offset
      // MakeGammaLevels noted when it joined them.
      encoder->setBuffer(gamma_levels_buffer_.get(), use_pwl_gamma ? gamma_pwl_levels_offset_ : 0,
                         kGammaLevelsBuffer);
    }
    // The true region travels in the constants because the dispatch below is rounded up past it.
    const ApplyGammaConstants constants{copy_width, copy_height, swap_owed ? uint32_t{kCopyFlagSwapRB} : 0};
    encoder->setBytes(&constants, sizeof(constants), 0);
    // Whole groups, as the device runs them: both kernels keep to the region.
    auto whole = [](uint32_t threads, uint32_t group) { return NS::UInteger((threads + group - 1) / group * group); };
    // Rounds each side up to full groups. With a group side of 8, 1281 becomes (1281 + 7) / 8 * 8
    // = 1288, while 1280 stays 1280.
    encoder->dispatchThreads(
        MTL::Size::Make(whole(copy_width, kGammaGroupWidth), whole(copy_height, kGammaGroupHeight), 1),
        MTL::Size::Make(kGammaGroupWidth, kGammaGroupHeight, 1));
    encoder->endEncoding();
    if (PresentPathChanged({source_format, destination_format, swap_owed, true})) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: present path=gamma src={} dst={} pwl={} swap_rb={}",
                      Number(source_format), Number(destination_format), use_pwl_gamma, swap_owed);
    }
  } else if (path == CopyPath::kIdentityGamma) {
    if (PresentPathChanged({source_format, destination_format, false, true, true})) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: present path=identity gamma src={} dst={} pwl={}",
                      Number(source_format), Number(destination_format), use_pwl_gamma);
    }
    // Runs the kernel even between equal formats, since the flag it passes is something a blit has
    // no way to apply.
    if (!encode_convert(copy_source, kCopyFlagOpaque, MTLSTR("IdentityGammaConvert"))) return false;
  } else if (path == CopyPath::kShader) {
    const char* reason = forced_swap                           ? "forced swap_rb"
                         : source_format == destination_format ? "swap_rb view"
                                                               : "pixel format mismatch";
    ORVIX_LOG_WARN(log::core(), "MetalPresenter::CopyTextureToGuestOutput: {} src={} dst={} - using shader conversion",
                   reason, Number(source_format), Number(destination_format));
    // Reads and writes see red as red whatever order a format stores its channels in: only the
    // guest's exchange, when no view could make it, swaps here.
    const bool swap = forced_swap;
    const uint32_t flags = (swap ? uint32_t{kCopyFlagSwapRB} : 0) | (encode_srgb ? uint32_t{kCopyFlagEncodeSRGB} : 0);
    if (PresentPathChanged({source_format, destination_format, swap, true})) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalPresenter::CopyTextureToGuestOutput: present path=shader src={} dst={} swap_rb={} "
                      "srgb_decode={} srgb_encode={}",
                      Number(source_format), Number(destination_format), swap, (flags & kCopyFlagDecodeSRGB) != 0,
                      encode_srgb);
    }
    if (!encode_convert(copy_source, flags, MTLSTR("CopyConvert"))) return false;
  } else {
    // Left for the case where stored texels can be copied as they are: equal formats, no exchange
    // and no sRGB encoding.
    if (PresentPathChanged({source_format, destination_format, false, false})) {
      ORVIX_LOG_DEBUG(log::core(), "MetalPresenter::CopyTextureToGuestOutput: present path=blit src={} dst={}",
                      Number(source_format), Number(destination_format));
    }
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    if (!blit) {
      ORVIX_LOG_ERROR(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Failed to create blit encoder");
      return false;
    }
    ORVIX_LOG_DEBUG(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Copying {}x{} (src {}x{}) → {}x{}",
                    copy_width, copy_height, copy_source->width(), copy_source->height(), destination->width(),
                    destination->height());
    // Slice 0 and level 0 on both sides, so an array source that got no 2D view is still copied
    // from its first slice.
    blit->copyFromTexture(copy_source, 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(copy_width, copy_height, 1),
                          destination, 0, 0, MTL::Origin::Make(0, 0, 0));
    blit->endEncoding();
  }

  ProbeOutputTexture(command_buffer, destination, event_value, "after_gamma");
  // Encoded behind the passes in the same command buffer, so the event reaches this value only
  // after the slot has been written.
  if (shared_event_) command_buffer->encodeSignalEvent(shared_event_.get(), event_value);
  command_buffer->commit();
  // Follows the commit, so a thread that reads the value with acquire knows that the copy which
  // signals it has been handed to the GPU.
  last_committed_event_value_.store(event_value, std::memory_order_release);
  switch (path) {
    case CopyPath::kGamma:
    case CopyPath::kIdentityGamma:
      break;
    case CopyPath::kShader:
      // Logged right after the commit, when the GPU may still be at work; the event value tells
      // when the texels are there.
      ORVIX_LOG_DEBUG(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Shader copy completed successfully");
      break;
    case CopyPath::kBlit:
      ORVIX_LOG_DEBUG(log::core(), "MetalPresenter::CopyTextureToGuestOutput: Copy completed successfully");
      break;
  }
  return true;
}

// Writes the slot and a drawable of the layer in one compute pass, which saves reading the slot
// again to paint it. It works only inside RefreshGuestOutputImpl's callback. False means nothing
// was encoded and the caller must fill the slot itself. True leaves the drawable, not yet
// presented, in the slot's entry together with the layout it was painted for.
bool MetalPresenter::EncodeSwapPaint(MTL::CommandBuffer* command_buffer, MTL::Texture* source,
                                     MTL::Texture* destination, uint32_t width, uint32_t height, bool swap_owed,
                                     PresentGamma gamma) {
  if (refreshing_slot_ >= kGuestOutputMailboxSize || !refreshing_is_8bpc_) return false;
  Ref<CA::MetalLayer> layer;
  GuestOutputPaintConfig config;
  {
    // The painting settings are copied out and the lock is let go before nextDrawable, which can
    // block while the layer has no free drawable. The reference taken here keeps the layer alive
    // meanwhile.
    std::lock_guard lock(swap_paint_mutex_);
    if (!swap_paint_plain_) return false;
    layer = swap_paint_layer_;
    config.dither = swap_paint_dither_;
  }
  // Without a ramp no levels are needed. The pipelines come last in the test, so they are not
  // built for a swap that couldn't be painted anyway.
  if (!layer || (gamma != PresentGamma::kNone && !gamma_slot_levels_buffer_) || !EnsurePresentPipelines()) {
    return false;
  }
  // The layer gives its size in floating point. Rounding to the nearest whole number, 1279.6 to
  // 1280, lets it be compared with the texture's size below.
  const CGSize size = layer->drawableSize();
  const auto target_width = uint32_t(std::lround(size.width));
  const auto target_height = uint32_t(std::lround(size.height));
  GuestOutputProperties properties = refreshing_properties_;
  properties.is_8bpc = *refreshing_is_8bpc_;
  const GuestOutputPaintFlow flow =
      GetGuestOutputPaintFlow(properties, target_width, target_height, target_width, target_height, config);
  // Nothing to paint. It must be tested first, as step_count - 1 would otherwise wrap and index
  // far outside the steps.
  if (!flow.step_count) return false;
  const GuestOutputPaintStep& step = flow.steps[flow.step_count - 1];
  // Relies on the order of the enum: effects up to kBilinearDither are painted here, and a later
  // one makes the function decline.
  if (uint32_t(step.effect) > uint32_t(GuestOutputPaintEffect::kBilinearDither)) return false;
  const bool dither = step.effect == GuestOutputPaintEffect::kBilinearDither;
  Ref<CA::MetalDrawable> drawable = std::move(swap_drawable_spare_);
  // A drawable is usable only if it comes from this very layer and still has its size and pixel
  // format. A resize, a new layer or a changed format rules out the spare; a null one fails as
  // well.
  auto fits = [&](const CA::MetalDrawable* d) {
    const MTL::Texture* t = d ? d->texture() : nullptr;
    return t && d->layer() == layer.get() && t->width() == target_width && t->height() == target_height &&
           t->pixelFormat() == layer->pixelFormat();
  };
  if (!fits(drawable.get())) drawable = Ref<CA::MetalDrawable>(layer->nextDrawable());
  // Asked again for the new drawable: nextDrawable can return null, and the layer may have been
  // resized since its size was read above.
  if (!fits(drawable.get())) return false;
  MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
  if (!encoder) return false;
  if (DebugMarkersEnabled()) encoder->setLabel(MTLSTR("GammaAndPaint"));
  encoder->setComputePipelineState(present_pipelines_[uint32_t(gamma)].get());
  const bool ten_bit = destination->pixelFormat() == MTL::PixelFormatRGB10A2Unorm;
  if (gamma != PresentGamma::kNone) {
    const bool pwl = gamma == PresentGamma::kPwl;
    encoder->setTexture(pwl ? gamma_pwl_texture_.get() : gamma_table_texture_.get(), 0);
    // The table's levels, then PWL's, for 8-bit slots and then for 10-bit ones.
    constexpr size_t kTableBytes = size_t{3} * kGammaTableLevels * sizeof(uint32_t);
    constexpr size_t kPwlBytes = size_t{3} * kGammaPwlLevels * sizeof(uint32_t);
    // If the table's levels take 3072 bytes and PWL's 1536, the four parts begin at 0, 3072, 4608
    // and 7680, in the order MakeGammaLevels appended them. A wrong offset would map colours
    // through another ramp's or depth's levels.
    encoder->setBuffer(gamma_slot_levels_buffer_.get(),
                       (ten_bit ? kTableBytes + kPwlBytes : 0) + (pwl ? kTableBytes : 0), kPresentLevelsBuffer);
  }
  encoder->setTexture(source, 1);
  encoder->setTexture(destination, 2);
  encoder->setTexture(drawable->texture(), 3);
  encoder->setSamplerState(present_sampler_.get(), 0);
  // Two regions are described: size is what is copied into the slot, while the output members
  // place the painted image within the whole target.
  PresentGuestOutputConstants constants{};
  constants.size = {width, height};
  constants.flags = (swap_owed ? uint32_t{kPresentFlagSwapRB} : 0) | (dither ? uint32_t{kPresentFlagDither} : 0) |
                    (ten_bit ? uint32_t{kPresentFlagSlot10Bit} : 0);
  constants.output_offset = {flow.output_x, flow.output_y};
  constants.output_size = {step.width, step.height};
  constants.target_size = {target_width, target_height};
  // Reciprocals of the painted size, so a width of 1280 gives 0.00078125.
  constants.output_size_inv = {1.0f / float(step.width), 1.0f / float(step.height)};
  encoder->setBytes(&constants, sizeof(constants), 0);
  // Whole groups over the slot and the drawable both; the kernels keep to each.
  auto whole = [](uint32_t threads, uint32_t group) { return NS::UInteger((threads + group - 1) / group * group); };
  // One grid serves two images, so the larger side is taken for each axis before rounding: a
  // 1280x720 copy with a 1000x800 drawable needs 1280x800 threads.
  encoder->dispatchThreads(MTL::Size::Make(whole(std::max(width, target_width), kGammaGroupWidth),
                                           whole(std::max(height, target_height), kGammaGroupHeight), 1),
                           MTL::Size::Make(kGammaGroupWidth, kGammaGroupHeight, 1));
  encoder->endEncoding();
  // Stored only once the pass is encoded. RefreshGuestOutputImpl takes a drawable in this entry as
  // the sign that the frame was painted, and the key beside it records the sizes, offsets and
  // dither it was painted with.
  swap_drawables_[refreshing_slot_] = std::move(drawable);
  swap_drawable_keys_[refreshing_slot_] = {target_width,  target_height, flow.output_x, flow.output_y,
                                           step.width,    step.height,   dither};
  return true;
}

// Compiles the conversion library from its source text at first need and takes one entry point for
// each source type. A failure stores nothing, so the next conversion tries again from the start.
bool MetalPresenter::EnsureCopyTextureConvertPipelines() {
  if (copy_convert_pipeline_2d_ && copy_convert_pipeline_2d_array_) return true;
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::EnsureCopyTextureConvertPipelines: No Metal device");
    return false;
  }
  // Metal hands out its errors and the strings made here autoreleased. The scope spans the whole
  // function, so they last until the log lines have used them.
  AutoreleaseScope autorelease;
  NS::Error* error = nullptr;
  auto library = Ref<MTL::Library>::Adopt(device_->newLibrary(
      NS::String::string(CopyTextureConvertShader().text, NS::UTF8StringEncoding), nullptr, &error));
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "MetalPresenter::EnsureCopyTextureConvertPipelines: Failed to compile library: {}",
                    ErrorText(error, "unknown error"));
    return false;
  }
  auto function_2d = Ref<MTL::Function>::Adopt(
      library->newFunction(NS::String::string(kCopyTextureConvert2dEntryName, NS::UTF8StringEncoding)));
  if (!function_2d) {
    ORVIX_LOG_ERROR(log::core(),
                    "MetalPresenter::EnsureCopyTextureConvertPipelines: Missing vn_copy_texture_convert_2d function");
    return false;
  }
  auto function_2d_array = Ref<MTL::Function>::Adopt(
      library->newFunction(NS::String::string(kCopyTextureConvert2dArrayEntryName, NS::UTF8StringEncoding)));
  if (!function_2d_array) {
    ORVIX_LOG_ERROR(
        log::core(),
        "MetalPresenter::EnsureCopyTextureConvertPipelines: Missing vn_copy_texture_convert_2d_array function");
    return false;
  }
  // A failure here doesn't return at once: the array pipeline is tried too, so that the log shows
  // the state of both.
  auto pipeline_2d = Ref<MTL::ComputePipelineState>::Adopt(device_->newComputePipelineState(function_2d.get(), &error));
  if (!pipeline_2d) {
    ORVIX_LOG_ERROR(log::core(),
                    "MetalPresenter::EnsureCopyTextureConvertPipelines: Failed to create compute pipeline: {}",
                    ErrorText(error, "unknown error"));
  }
  auto pipeline_2d_array =
      Ref<MTL::ComputePipelineState>::Adopt(device_->newComputePipelineState(function_2d_array.get(), &error));
  if (!pipeline_2d_array) {
    ORVIX_LOG_ERROR(
        log::core(),
        "MetalPresenter::EnsureCopyTextureConvertPipelines: Failed to create compute pipeline (2d array): {}",
        ErrorText(error, "unknown error"));
  }
  // Both or neither, so that a later call makes both again.
  if (!pipeline_2d || !pipeline_2d_array) return false;
  copy_convert_pipeline_2d_ = pipeline_2d;
  copy_convert_pipeline_2d_array_ = pipeline_2d_array;
  return true;
}

}  // namespace orvix::ui::metal
