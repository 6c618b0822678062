// Texture objects, their views and the binding lookup of draws. A cache texture always has the
// identity swizzle; guest swizzles, signedness and the fetch dimension are applied by views.
#include <algorithm>
#include <array>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

// The array size of a cube texture counts faces, so 12 gives 12 / 6 = 2 cubes. The same number is
// the slice count of a cube view.
constexpr uint32_t kCubeFaces = 6;
// Host swizzle selectors, three bits each, red lowest.
constexpr uint32_t kSwizzleSelectorBits = 3;
// Covers exactly one selector, so it has to change together with kSwizzleSelectorBits.
constexpr uint32_t kSwizzleSelectorMask = 7;

// The view key: host swizzle, fetch dimension, signedness and pixel format.
uint64_t MakeViewKey(uint32_t host_swizzle, xenos::FetchOpDimension dimension, bool is_signed,
                     MTL::PixelFormat format) {
  // The swizzle fills bits 0 to 31, the dimension 32 to 39, signedness bit 40 and the format 48 to
  // 63. The casts to 64 bits come before the shifts, since shifting a 32-bit value that far is
  // undefined, and the masks keep one field from spilling into the next.
  return uint64_t(host_swizzle) | uint64_t(uint32_t(dimension) & 0xFF) << 32 | uint64_t(is_signed) << 40 |
         uint64_t(uint32_t(format) & 0xFFFF) << 48;
}

// Selectors 0 to 3 pick a channel and 5 the constant one; 4, 6 and 7 all give zero, so every
// three-bit value has a result.
MTL::TextureSwizzle SwizzleForSelector(uint32_t selector) {
  switch (selector) {
    case 0: return MTL::TextureSwizzleRed;
    case 1: return MTL::TextureSwizzleGreen;
    case 2: return MTL::TextureSwizzleBlue;
    case 3: return MTL::TextureSwizzleAlpha;
    case 5: return MTL::TextureSwizzleOne;
    default: return MTL::TextureSwizzleZero;
  }
}

// Takes the selectors from the low bits up. For 0x688, shifting by 0, 3, 6 and 9 and masking gives
// 0, 1, 2 and 3, which is red, green, blue, alpha.
MTL::TextureSwizzleChannels SwizzleChannelsForHostSwizzle(uint32_t host_swizzle) {
  auto channel = [&](uint32_t index) {
    return SwizzleForSelector(host_swizzle >> (kSwizzleSelectorBits * index) & kSwizzleSelectorMask);
  };
  return MTL::TextureSwizzleChannels::Make(channel(0), channel(1), channel(2), channel(3));
}

// The signed reading of a guest format whose unsigned texture serves both.
MTL::PixelFormat SignedViewFormat(xenos::TextureFormat format, MTL::PixelFormat unsigned_format) {
  // A format that is not listed returns the unsigned one, so a signed request for it adds no
  // format change to the view.
  switch (format) {
    case xenos::TextureFormat::k_8:
    case xenos::TextureFormat::k_8_A:
    case xenos::TextureFormat::k_8_B: return MTL::PixelFormatR8Snorm;
    case xenos::TextureFormat::k_8_8_8_8:
    case xenos::TextureFormat::k_8_8_8_8_A: return MTL::PixelFormatRGBA8Snorm;
    case xenos::TextureFormat::k_8_8: return MTL::PixelFormatRG8Snorm;
    case xenos::TextureFormat::k_16: return MTL::PixelFormatR16Snorm;
    case xenos::TextureFormat::k_16_16: return MTL::PixelFormatRG16Snorm;
    case xenos::TextureFormat::k_16_16_16_16: return MTL::PixelFormatRGBA16Snorm;
    default: return unsigned_format;
  }
}

// One-dimensional and 2D fetches both read a 2D array, the type CreateTexture2D makes even for a
// single layer. The result follows the fetch before the data, which is why a flat fetch of the
// 3D-as-2D wrapper, whose key still says 3D, gets an array type too.
MTL::TextureType ViewTextureType(xenos::FetchOpDimension dimension, xenos::DataDimension data_dimension) {
  switch (dimension) {
    case xenos::FetchOpDimension::kCube: return MTL::TextureTypeCube;
    case xenos::FetchOpDimension::k3DOrStacked:
      return data_dimension == xenos::DataDimension::k3D ? MTL::TextureType3D : MTL::TextureType2DArray;
    default: return MTL::TextureType2DArray;
  }
}

// Whether a fetch of that dimension can read data of that dimension.
bool FetchReadsDataDimension(xenos::FetchOpDimension dimension, xenos::DataDimension data_dimension) {
  // Flat fetches also accept 3D data, which GetTextureForBinding then serves through
  // GetOrCreate3DAs2DView. A refusal here ends in the null texture of the fetch dimension.
  switch (dimension) {
    case xenos::FetchOpDimension::k1D:
    case xenos::FetchOpDimension::k2D: return data_dimension != xenos::DataDimension::kCube;
    case xenos::FetchOpDimension::k3DOrStacked: return data_dimension == xenos::DataDimension::k3D;
    case xenos::FetchOpDimension::kCube: return data_dimension == xenos::DataDimension::kCube;
  }
  // Reached only for a dimension value outside the cases above.
  return false;
}

// Each binding warning is logged once per fetch constant for the life of the process.
std::array<bool, TextureCache::kTextureBindingCount> no_valid_binding_logged{};
// Set when a binding is valid but holds no texture. It is kept apart from the flags above so that
// one fetch constant can report each of the two reasons once.
std::array<bool, TextureCache::kTextureBindingCount> no_texture_object_logged{};

// A texture of the cache, shader-read with views of other formats and written by the load kernels:
// a private one from the heap pool when there is one and it has room, else from the device; null
// when neither can make it.
MTL::Texture* NewCacheTexture(MTL::Device* device, MetalHeapPool* heap_pool, MTL::TextureType type,
                              MTL::PixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t array_length, uint32_t mip_levels, MTL::StorageMode storage_mode,
                              MTL::TextureSwizzleChannels swizzle) {
  // The descriptor belongs to this function from alloc to the release below, whichever way the
  // texture is made.
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(type);
  descriptor->setPixelFormat(format);
  descriptor->setWidth(width);
  descriptor->setHeight(height);
  descriptor->setDepth(depth);
  descriptor->setArrayLength(array_length);
  descriptor->setMipmapLevelCount(mip_levels);
  // The pixel format view usage is what lets GetOrCreateView reinterpret the texture, for example
  // as RGBA8Snorm; Metal wants it declared at creation.
  descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite | MTL::TextureUsagePixelFormatView);
  descriptor->setStorageMode(storage_mode);
  descriptor->setSwizzle(swizzle);
  MTL::Texture* texture = nullptr;
  // The pool is asked for private textures only. A null from it is not an error yet, as the device
  // is tried next.
  if (heap_pool && storage_mode == MTL::StorageModePrivate) texture = heap_pool->CreateTexture(descriptor);
  if (!texture) texture = device->newTexture(descriptor);
  descriptor->release();
  return texture;
}

}  // namespace

// --- Host textures

std::unique_ptr<TextureCache::Texture> MetalTextureCache::CreateTexture(TextureKey key) {
  // The format is settled first, so an unsupported key returns before any size is worked out or
  // any Metal object is made.
  const MTL::PixelFormat format = GetPixelFormatForKey(key);
  if (format == MTL::PixelFormatInvalid) {
    // Asked again by every draw that binds the texture: counted, not a line a frame.
    ORVIX_LOG_REPEATED_ERROR(log::core(), "CreateTexture: Unsupported texture format {}",
                             uint32_t(xenos::TextureFormat(key.format)));
    return nullptr;
  }
  uint32_t width = key.GetWidth();
  uint32_t height = key.GetHeight();
  // Only keys marked as scaled resolves grow with the draw resolution: 320x180 at a scale of 2 by
  // 2 becomes 640x360. Depth and layer count are not scaled.
  if (key.scaled_resolve) {
    width *= draw_resolution_scale_x();
    height *= draw_resolution_scale_y();
  }
  // The key stores the index of the last level, so 0 means one level and 5 means six.
  const uint32_t mip_levels = key.mip_max_level + 1;
  // One number with three readings: depth for 3D, faces for cubes, array layers otherwise.
  const uint32_t layers = key.GetDepthOrArraySize();
  const MTL::TextureSwizzleChannels identity = MTL::TextureSwizzleChannels::Default();
  MTL::Texture* texture = nullptr;
  switch (key.dimension) {
    case xenos::DataDimension::k3D:
      texture = CreateTexture3D(width, height, layers, format, identity, mip_levels);
      break;
    case xenos::DataDimension::kCube:
      // A count that is not a multiple of six is only reported. The division below drops the rest,
      // so 8 faces make one cube, and 4 would make none but are raised to one.
      if (layers % kCubeFaces != 0) {
        ORVIX_LOG_WARN(log::core(), "CreateTexture: Cube texture array size {} is not divisible by 6", layers);
      }
      // A cube has square faces, so the width alone is passed as the edge.
      texture = CreateTextureCube(width, format, identity, mip_levels, std::max<uint32_t>(1, layers / kCubeFaces));
      break;
    default:
      texture = CreateTexture2D(width, height, layers, format, identity, mip_levels);
      break;
  }
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "CreateTexture: Failed to create Metal texture");
    return nullptr;
  }
  return std::make_unique<MetalTexture>(*this, key, texture, true);
}

// The type is an array even for one layer, so that an ordinary 2D fetch matches it without a view.
// Zero height or layers are raised to one, because Metal does not accept a zero extent. The
// 3D-as-2D wrapper takes its texture from here as well.
MTL::Texture* MetalTextureCache::CreateTexture2D(uint32_t width, uint32_t height, uint32_t array_layers,
                                                 MTL::PixelFormat format, MTL::TextureSwizzleChannels swizzle,
                                                 uint32_t mip_levels) {
  MTL::Device* device = GetDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to get Metal device from command processor");
    return nullptr;
  }
  const uint32_t layers = std::max<uint32_t>(1, array_layers);
  MTL::Texture* texture =
      NewCacheTexture(device, heap_pool_.get(), MTL::TextureType2DArray, format, width, std::max<uint32_t>(1, height),
                      1, layers, mip_levels, GetCacheTextureStorageMode(), swizzle);
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to create 2D array texture {}x{} (layers {})", width,
                    height, layers);
  }
  return texture;
}

// Slices go into the depth of the descriptor and the array length stays 1, as Metal has no arrays
// of 3D textures.
MTL::Texture* MetalTextureCache::CreateTexture3D(uint32_t width, uint32_t height, uint32_t depth,
                                                 MTL::PixelFormat format, MTL::TextureSwizzleChannels swizzle,
                                                 uint32_t mip_levels) {
  MTL::Device* device = GetDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to get Metal device from command processor");
    return nullptr;
  }
  const uint32_t clamped_depth = std::max<uint32_t>(1, depth);
  MTL::Texture* texture =
      NewCacheTexture(device, heap_pool_.get(), MTL::TextureType3D, format, width, std::max<uint32_t>(1, height),
                      clamped_depth, 1, mip_levels, GetCacheTextureStorageMode(), swizzle);
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to create 3D texture {}x{}x{}", width, height,
                    clamped_depth);
  }
  return texture;
}

MTL::Texture* MetalTextureCache::CreateTextureCube(uint32_t edge, MTL::PixelFormat format,
                                                   MTL::TextureSwizzleChannels swizzle, uint32_t mip_levels,
                                                   uint32_t cube_count) {
  MTL::Device* device = GetDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to get Metal device from command processor");
    return nullptr;
  }
  // Zero and one cube both give a plain cube. The array length passed below counts cubes and not
  // faces.
  const MTL::TextureType type = cube_count < 2 ? MTL::TextureTypeCube : MTL::TextureTypeCubeArray;
  MTL::Texture* texture =
      NewCacheTexture(device, heap_pool_.get(), type, format, edge, edge, 1, std::max<uint32_t>(1, cube_count),
                      mip_levels, GetCacheTextureStorageMode(), swizzle);
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to create Cube texture {}x{}", edge, edge);
  }
  return texture;
}

// Refuses a texture without a Metal object before the GPU load is tried; which of base and mips to
// load is passed on unchanged.
bool MetalTextureCache::LoadTextureDataFromResidentMemoryImpl(Texture& texture, bool load_base, bool load_mips) {
  if (!static_cast<MetalTexture&>(texture).texture()) {
    ORVIX_LOG_ERROR(log::core(), "LoadTextureDataFromResidentMemoryImpl: Invalid Metal texture");
    return false;
  }
  return TryGpuLoadTexture(texture, load_base, load_mips);
}

// --- Views

MTL::Texture* MetalTextureCache::MetalTexture::GetOrCreateView(uint32_t host_swizzle,
                                                               xenos::FetchOpDimension dimension, bool is_signed) {
  // The result is a borrowed pointer, either the texture itself or a view kept in views_, so
  // callers must not release it. Null means that there is no texture or that no view of the needed
  // type could be made.
  if (!texture_) return nullptr;
  const MTL::PixelFormat texture_format = texture_->pixelFormat();
  const MTL::PixelFormat view_format = is_signed ? SignedViewFormat(key().format, texture_format) : texture_format;
  const MTL::TextureType view_type = ViewTextureType(dimension, key().dimension);
  const MTL::TextureType texture_type = texture_->textureType();
  // With nothing to change, the texture serves directly. This also covers a signed request whose
  // format has no signed reading, since the view format then equals the texture's.
  if (host_swizzle == kSwizzleRGBA && view_format == texture_format && view_type == texture_type) return texture_;

  // The key holds the fetch dimension and not the view type, so a 1D and a 2D fetch that are
  // otherwise alike get an entry each.
  const uint64_t view_key = MakeViewKey(host_swizzle, dimension, is_signed, view_format);
  if (auto it = views_.find(view_key); it != views_.end()) return it->second;

  NS::UInteger slices = texture_->arrayLength();
  if (view_type == MTL::TextureTypeCube) {
    // Metal counts the slices of a cube view in faces. For a cube array this takes the first six,
    // which is its first cube.
    slices = kCubeFaces;
  } else if (view_type == MTL::TextureType3D) {
    slices = 1;
  }
  MTL::Texture* view =
      texture_->newTextureView(view_format, view_type, NS::Range::Make(0, texture_->mipmapLevelCount()),
                               NS::Range::Make(0, slices), SwizzleChannelsForHostSwizzle(host_swizzle));
  // The texture itself is bindable where its type already fits, though it is then read without the
  // swizzle or the signed format. A failure is not put in the map, so the next request tries
  // again.
  if (!view) return view_type == texture_type ? texture_ : nullptr;
  views_.emplace(view_key, view);
  return view;
}

MTL::Texture* MetalTextureCache::MetalTexture::GetOrCreate3DAs2DView(uint32_t host_swizzle,
                                                                     xenos::FetchOpDimension dimension,
                                                                     bool is_signed) {
  // Null here makes GetTextureForBinding bind the null 2D texture for a flat fetch of 3D data.
  if (!texture_ || key().dimension != xenos::DataDimension::k3D || !graphics::cvars::gpu_3d_to_2d_texture.get()) {
    return nullptr;
  }
  // The wrapper is built and loaded by the first request; later ones, with whatever swizzle or
  // sign, only look up its own views.
  if (texture_3d_as_2d_) return texture_3d_as_2d_->GetOrCreateView(host_swizzle, dimension, is_signed);

  // One slice and one level of the same guest data, still addressed as 3D.
  TextureKey slice_key = key();
  // The size field is stored minus one, so 0 means a depth of one.
  slice_key.depth_or_array_size_minus_1 = 0;
  slice_key.mip_max_level = 0;
  uint32_t width = slice_key.GetWidth();
  uint32_t height = slice_key.GetHeight();
  if (slice_key.scaled_resolve && metal_texture_cache_.IsDrawResolutionScaled()) {
    width *= metal_texture_cache_.draw_resolution_scale_x();
    height *= metal_texture_cache_.draw_resolution_scale_y();
  }
  // Taking the host format of the 3D texture keeps signed views the same for both. One level is
  // enough, since the key was cut to level 0.
  MTL::Texture* texture = metal_texture_cache_.CreateTexture2D(width, height, 1, texture_->pixelFormat(),
                                                               MTL::TextureSwizzleChannels::Default(), 1);
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "MetalTexture: Failed to create 3D-as-2D wrapper texture");
    return nullptr;
  }
  // The load works on a complete texture object, so the wrapper is stored and flagged before
  // LoadTextureData gets it.
  texture_3d_as_2d_ = std::make_unique<MetalTexture>(metal_texture_cache_, slice_key, texture, false);
  texture_3d_as_2d_->set_is_3d_as_2d(true);
  if (!metal_texture_cache_.LoadTextureData(*texture_3d_as_2d_)) {
    ORVIX_LOG_ERROR(log::core(), "MetalTexture: Failed to load 3D-as-2D texture data");
    // Without the reset, the next request would find the wrapper and return a view of a texture
    // that was not loaded.
    texture_3d_as_2d_.reset();
    return nullptr;
  }
  return texture_3d_as_2d_->GetOrCreateView(host_swizzle, dimension, is_signed);
}

// --- Bindings

MTL::Texture* MetalTextureCache::GetTextureForBinding(uint32_t fetch_constant_index, xenos::FetchOpDimension dimension,
                                                      bool is_signed) {
  // The index guards the two flag arrays; beyond their size the lookup still runs but nothing is
  // logged.
  const bool may_log = fetch_constant_index < kTextureBindingCount;
  if (const TextureBinding* binding = GetValidTextureBinding(fetch_constant_index)) {
    const TextureKey& key = binding->key;
    if (FetchReadsDataDimension(dimension, key.dimension)) {
      Texture* chosen = binding->texture;
      // A signed request takes the signed texture when some component is signed and the format
      // keeps a separate signed version. An unsigned request takes it only when all components are
      // signed. If there is no signed texture, the other one stays chosen.
      const bool want_signed = is_signed ? texture_util::SignsAnySigned(binding->swizzled_signs) &&
                                               IsSignedVersionSeparateForFormat(key)
                                         : binding->swizzled_signs == kAllSigned;
      if (want_signed && binding->texture_signed) chosen = binding->texture_signed;
      if (!chosen) {
        if (may_log && !no_texture_object_logged[fetch_constant_index]) {
          no_texture_object_logged[fetch_constant_index] = true;
          ORVIX_LOG_WARN(log::core(), "GetTextureForBinding: No texture object for fetch {}", fetch_constant_index);
        }
      } else {
        // Marks the texture that is really bound, which may be the signed one of the pair.
        chosen->MarkAsUsed();
        auto& texture = static_cast<MetalTexture&>(*chosen);
        const bool flat_fetch =
            dimension == xenos::FetchOpDimension::k1D || dimension == xenos::FetchOpDimension::k2D;
        // This path returns at once: a view of the 3D texture itself would have the wrong type for
        // a flat fetch.
        if (flat_fetch && key.dimension == xenos::DataDimension::k3D) {
          MTL::Texture* view = texture.GetOrCreate3DAs2DView(binding->host_swizzle, dimension, is_signed);
          return view ? view : null_texture_2d_;
        }
        // A null view falls through to the null textures below.
        if (MTL::Texture* view = texture.GetOrCreateView(binding->host_swizzle, dimension, is_signed)) return view;
      }
    }
  } else if (may_log && !no_valid_binding_logged[fetch_constant_index]) {
    no_valid_binding_logged[fetch_constant_index] = true;
    LogInvalidBinding(fetch_constant_index);
  }
  // The null texture goes by the fetch dimension, so its type fits what the fetch expects even
  // when the data has another dimension.
  switch (dimension) {
    case xenos::FetchOpDimension::kCube: return null_texture_cube_;
    case xenos::FetchOpDimension::k3DOrStacked: return null_texture_3d_;
    default: return null_texture_2d_;
  }
}

// Reads and decodes the fetch constant anew, so the log shows its present contents. The raw words
// come first because they can be printed even when decoding yields no key.
void MetalTextureCache::LogInvalidBinding(uint32_t fetch_constant_index) const {
  const xenos::vn_gpu_texture_fetch_t fetch = ReadFetchConstant(fetch_constant_index);
  TextureKey key;
  uint8_t swizzled_signs = 0;
  BindingInfoFromFetchConstant(fetch, key, &swizzled_signs);
  ORVIX_LOG_WARN(log::core(),
                 "GetTextureForBinding: No valid binding for fetch {} (type={}, format={}, swizzle=0x{:08X}, "
                 "dwords={:08X} {:08X} {:08X} {:08X} {:08X} {:08X})",
                 fetch_constant_index, uint32_t(fetch.dword_0.type), uint32_t(fetch.dword_1.format.value()),
                 uint32_t(fetch.dword_3.swizzle), fetch.dword_0.value, fetch.dword_1.value, fetch.dword_2.value,
                 fetch.dword_3.value, fetch.dword_4.value, fetch.dword_5.value);
  // An invalid key has no sizes or format worth printing, so only the raw line is logged.
  if (!key.is_valid) return;
  const FormatInfo* format_info = FormatInfo::Get(key.format);
  ORVIX_LOG_WARN(log::core(),
                 "GetTextureForBinding: Decoded fetch {} -> format={} ({}), size={}x{}x{}, pitch={}, mips={}, "
                 "tiled={}, packed_mips={}, endian={}, swizzled_signs=0x{:02X}",
                 fetch_constant_index, uint32_t(xenos::TextureFormat(key.format)), format_info ? format_info->name : "unknown",
                 key.GetWidth(), key.GetHeight(), key.GetDepthOrArraySize(), uint32_t(key.pitch),
                 key.mip_max_level + 1, bool(key.tiled), bool(key.packed_mips), uint32_t(key.endianness),
                 swizzled_signs);
}

}  // namespace orvix::graphics::metal
