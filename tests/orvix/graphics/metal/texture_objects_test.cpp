/*
 * Turns guest texture keys and fetch constants into Metal textures and views, and compares the
 * host objects with what the guest asked for. A test gets its cache from Objects(), then either
 * makes textures straight from keys with CreateTexture or Create, or fills fetch constant slots
 * with Bind and asks GetTextureForBinding for what a shader would read. Views and the 2D wrapper
 * of a 3D texture belong to the texture they are asked of, so repeated requests are compared by
 * pointer. Settings have to be in place before the call that reads them, and failures are provoked
 * by an allocation filter that has to be taken off again. Log lines tell apart paths that end in
 * the same null result.
 */
#include "orvix/graphics/flags.h"
#include "tests/orvix/graphics/metal/texture_objects_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::DataDimension;
using xenos::FetchOpDimension;
using xenos::TextureFormat;

// The key's depth means something else for each dimension: slices of a 3D texture, layers of a
// stacked 2D one, faces of a cube. The rows pin where it ends up on the host, in depth() for 3D
// and in arrayLength() for the others. A 1D texture becomes a 2D array of height 1 and one layer.
TEST_F(TextureObjectsTest, TexturesTakeTheirTypeAndShapeFromTheKey) {
  struct Case {
    const char* name;
    DataDimension dimension;
    // Size as the guest gives it; for cubes the depth is the number of faces. max_level is the
    // index of the last mip level, not a count.
    uint32_t width, height, depth, max_level;
    MTL::TextureType type;
    // A cube array counts whole cubes, not faces: 12 faces give 12 / 6 = 2. Eight faces leave two
    // over, so one cube is made and a warning is logged.
    uint32_t host_depth, array_length;
    bool warns;
  } cases[] = {
      {"1D", DataDimension::k1D, 64, 1, 1, 0, MTL::TextureType2DArray, 1, 1, false},
      {"2D", DataDimension::k2DOrStacked, 64, 32, 1, 2, MTL::TextureType2DArray, 1, 1, false},
      {"stacked 2D", DataDimension::k2DOrStacked, 32, 32, 3, 0, MTL::TextureType2DArray, 1, 3, false},
      {"3D", DataDimension::k3D, 16, 16, 8, 0, MTL::TextureType3D, 8, 1, false},
      {"cube", DataDimension::kCube, 32, 32, 6, 0, MTL::TextureTypeCube, 1, 1, false},
      {"two cubes", DataDimension::kCube, 32, 32, 12, 0, MTL::TextureTypeCubeArray, 1, 2, false},
      {"eight faces", DataDimension::kCube, 32, 32, 8, 0, MTL::TextureTypeCube, 1, 1, true},
  };
  Objects();
  for (const Case& c : cases) {
    // The builder gets depth 1 for a cube, as the face count is put into the key below. A mip page
    // is given only to the row that has mip levels beyond the base.
    TextureCache::TextureKey key = KeyOf(TextureFetchBuilder{.dimension = c.dimension,
                                                             .width = c.width,
                                                             .height = c.height,
                                                             .depth = c.dimension == DataDimension::kCube ? 1 : c.depth,
                                                             .mip_page = c.max_level ? 0x200u : 0u,
                                                             .mip_max_level = c.max_level});
    // The field holds the count less one, so 12 faces are stored as 11. Writing it here lets
    // counts that are no multiple of 6 reach CreateTexture.
    if (c.dimension == DataDimension::kCube) key.depth_or_array_size_minus_1 = c.depth - 1;
    std::unique_ptr<TextureCache::Texture> created = objects_->CreateTexture(key);
    ASSERT_NE(created, nullptr) << c.name;
    MTL::Texture* texture = static_cast<MetalTextureCache::MetalTexture&>(*created).texture();
    EXPECT_EQ(texture->textureType(), c.type) << c.name;
    EXPECT_EQ(texture->width(), c.width) << c.name;
    EXPECT_EQ(texture->height(), c.height) << c.name;
    EXPECT_EQ(texture->depth(), c.host_depth) << c.name;
    EXPECT_EQ(texture->arrayLength(), c.array_length) << c.name;
    // A last level of 2 means levels 0, 1 and 2, hence three.
    EXPECT_EQ(texture->mipmapLevelCount(), c.max_level + 1) << c.name;
    EXPECT_EQ(texture->pixelFormat(), MTL::PixelFormatRGBA8Unorm) << c.name;
    EXPECT_EQ(texture->storageMode(), MTL::StorageModePrivate) << c.name;
    // Signed reads look at the same texture through a view in another pixel format, and this usage
    // flag is what permits such a view.
    EXPECT_NE(texture->usage() & MTL::TextureUsagePixelFormatView, 0u) << c.name;
    const MTL::TextureSwizzleChannels swizzle = texture->swizzle();
    EXPECT_EQ(swizzle.red, MTL::TextureSwizzleRed) << c.name << ": guest swizzles live in views";
    EXPECT_EQ(swizzle.alpha, MTL::TextureSwizzleAlpha) << c.name;
    // Checked both ways, so a warning in a good row fails as well. The row that warns stands last,
    // which keeps its line from being found while a row without a warning is checked.
    EXPECT_EQ(Logged("CreateTexture: Cube texture array size 8 is not divisible by 6"), c.warns) << c.name;
  }
}

// Besides the scaled size, this covers two ways to get null from CreateTexture: a format without a
// host format, and a host texture that cannot be allocated. Both give the same null, so the log is
// what tells them apart.
TEST_F(TextureObjectsTest, ScaledResolveTexturesAreScaledAndUnsupportedFormatsAreRefused) {
  // Unequal factors show up a swap of the axes: 40 x 20 becomes 40 * 2 = 80 by 20 * 3 = 60.
  Objects(2, 3);
  TextureCache::TextureKey key = KeyOf(TextureFetchBuilder{.width = 40, .height = 20});
  key.scaled_resolve = true;
  std::unique_ptr<TextureCache::Texture> scaled = objects_->CreateTexture(key);
  ASSERT_NE(scaled, nullptr);
  MTL::Texture* texture = static_cast<MetalTextureCache::MetalTexture&>(*scaled).texture();
  EXPECT_EQ(texture->width(), 80u);
  EXPECT_EQ(texture->height(), 60u);
  // Four bytes for each scaled texel, 19200 in all; the memory count follows the host size, not
  // the guest's 40 x 20.
  EXPECT_EQ(scaled->GetHostMemoryUsage(), 80u * 60 * 4);

  TextureCache::TextureKey unsupported = KeyOf(TextureFetchBuilder{.format = TextureFormat::k_32_32_32_FLOAT});
  EXPECT_EQ(objects_->CreateTexture(unsupported), nullptr);
  EXPECT_TRUE(Logged("CreateTexture: Unsupported texture format 57"));

  // The filter returns true for the requests that are to fail. It is narrowed to textures, and it
  // stays in force until it is set to null, so it has to come off before anything else needs a
  // texture.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kTexture; });
  // The format is a supported one here, so the call gets as far as the allocation. The depth of 2
  // is what the message reports as two layers.
  EXPECT_EQ(objects_->CreateTexture(KeyOf(TextureFetchBuilder{.width = 48, .height = 16, .depth = 2})), nullptr);
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_TRUE(Logged("Metal texture cache: Failed to create 2D array texture 48x16 (layers 2)"));
  EXPECT_TRUE(Logged("CreateTexture: Failed to create Metal texture"));
}

// The heap settings are put back after each test that changes them.
class HeapSettings {
 public:
  // Has to be constructed before a test sets its first value, since it keeps whatever the settings
  // hold at that moment.
  HeapSettings()
      : use_heaps_(graphics::cvars::metal_use_heaps.get()),
        min_bytes_(graphics::cvars::metal_heap_min_bytes.get()),
        via_blit_(graphics::cvars::metal_texture_upload_via_blit.get()),
        use_private_(graphics::cvars::metal_texture_cache_use_private.get()) {}
  // Runs also when a failed ASSERT returns from the test early, so later tests don't inherit the
  // changed settings.
  ~HeapSettings() {
    graphics::cvars::metal_use_heaps.set(use_heaps_);
    graphics::cvars::metal_heap_min_bytes.set(min_bytes_);
    graphics::cvars::metal_texture_upload_via_blit.set(via_blit_);
    graphics::cvars::metal_texture_cache_use_private.set(use_private_);
  }

 private:
  bool use_heaps_;
  // Signed, as the setting is; one test sets it to a negative number.
  int32_t min_bytes_;
  bool via_blit_;
  bool use_private_;
};

// Two settings decide together: metal_use_heaps whether there is a pool, and
// metal_texture_upload_via_blit whether textures are private. A texture comes from a heap only
// where both are on.
TEST_F(TextureObjectsTest, PrivateTexturesComeFromTheCachesHeapPoolWhenHeapsAreOn) {
  HeapSettings settings;
  struct Case {
    const char* name;
    bool use_heaps, via_blit;
    // Follows use_heaps alone, whereas from_heap below needs private storage too.
    bool has_pool;
    MTL::StorageMode mode;
    bool from_heap;
  } cases[] = {
      {"heaps", true, true, true, MTL::StorageModePrivate, true},
      {"no heaps", false, true, false, MTL::StorageModePrivate, false},
      // Shared textures never come from the pool, though it is made (in shared storage).
      {"heaps, CPU uploads", true, false, true, MTL::StorageModeShared, false},
  };
  for (const Case& c : cases) {
    // Both settings come before Objects(), because the pool has been made, or left out, by the
    // time that call returns.
    graphics::cvars::metal_use_heaps.set(c.use_heaps);
    graphics::cvars::metal_texture_upload_via_blit.set(c.via_blit);
    ObjectCache& cache = Objects();
    ASSERT_EQ(cache.heap_pool() != nullptr, c.has_pool) << c.name;
    // One texture of each host kind, 2D array, 3D and cube, as they are created with different
    // descriptors. Separate base pages keep their guest addresses apart.
    const TextureFetchBuilder fetches[] = {
        TextureFetchBuilder{.depth = 2},
        TextureFetchBuilder{.dimension = DataDimension::k3D, .width = 8, .height = 8, .depth = 4, .base_page = 0x200},
        TextureFetchBuilder{.dimension = DataDimension::kCube, .width = 16, .height = 16, .base_page = 0x300},
    };
    for (const TextureFetchBuilder& fetch : fetches) {
      MetalTextureCache::MetalTexture* texture = Create(fetch);
      ASSERT_NE(texture, nullptr) << c.name;
      MTL::Texture* host = texture->texture();
      EXPECT_EQ(host->storageMode(), c.mode) << c.name;
      ASSERT_EQ(host->heap() != nullptr, c.from_heap) << c.name << " " << uint32_t(host->textureType());
      // Without a heap there is no label to read, so the name is looked at only in the row that
      // expects one. The suffix 0 says that the first heap served the texture.
      if (c.from_heap) {
        EXPECT_STREQ(host->heap()->label()->utf8String(), "VantriTex_heap_0") << c.name;
      }
    }
    // The default minimum: one heap of 32 MiB holds them all.
    if (c.from_heap) {
      EXPECT_EQ(cache.heap_pool()->allocated(), uint64_t(33554432)) << c.name;
    }
    // Also the 3D-as-2D wrapper of a 3D texture.
    MetalTextureCache::MetalTexture* volume =
        Create(TextureFetchBuilder{.dimension = DataDimension::k3D, .width = 8, .height = 8, .depth = 4, .base_page = 0x200});
    // The wrapper is a 2D texture with an allocation of its own, not a view of the volume, so
    // where it comes from has to be checked separately.
    MTL::Texture* wrapper = volume->GetOrCreate3DAs2DView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::k2D, false);
    ASSERT_NE(wrapper, nullptr) << c.name;
    EXPECT_EQ(wrapper->heap() != nullptr, c.from_heap) << c.name;
  }
}

// Follows one pool through its life: a heap sized by the first texture, a second heap that is
// refused, and the shutdown while textures are still held. The steps build on one another, so
// their order matters.
TEST_F(TextureObjectsTest, TheTexturePoolTakesItsMinimumFromTheSettingAndFallsBackToTheDevice) {
  HeapSettings settings;
  graphics::cvars::metal_use_heaps.set(true);
  graphics::cvars::metal_heap_min_bytes.set(-5);
  ObjectCache& cache = Objects();
  ASSERT_NE(cache.heap_pool(), nullptr);
  // A negative minimum counts as none: the heap is as large as the first texture (64 x 64 x 4 bytes,
  // one 16 KiB heap page).
  MetalTextureCache::MetalTexture* first = Create(TextureFetchBuilder{});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->texture()->heap(), nullptr);
  EXPECT_EQ(cache.heap_pool()->allocated(), uint64_t(16384));

  // No heap to be had: the device makes the texture.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kHeap; });
  // The first heap is exactly filled by the first texture, so this one needs a new heap, which the
  // filter refuses. Textures pass the filter, and the device can still supply this one.
  MetalTextureCache::MetalTexture* second = Create(TextureFetchBuilder{.base_page = 0x200});
  orvix::metal::SetAllocationFilter(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->texture()->heap(), nullptr);
  // The fallback changes where the memory comes from, not the storage mode.
  EXPECT_EQ(second->texture()->storageMode(), MTL::StorageModePrivate);
  // The size asked for is again that of the texture, 64 * 64 * 4 = 16384, as no minimum raises it.
  EXPECT_TRUE(Logged("MetalHeapPool: failed to create heap (16384 bytes)"));

  // Shutting down releases the pool; the textures made from it stay usable until they go.
  cache.Shutdown();
  EXPECT_EQ(cache.heap_pool(), nullptr);
  // The texture still names its heap although the pool has let go of it, so the heap lives as long
  // as a texture in it does.
  EXPECT_NE(first->texture()->heap(), nullptr);
  EXPECT_EQ(first->texture()->width(), 64u);
}

// view_count() is followed through the test: it grows when a new combination is asked for, and
// stays put when the texture itself can serve the read or the view exists already.
TEST_F(TextureObjectsTest, ViewsApplySwizzleSignednessAndDimensionAndAreKeptPerKey) {
  Objects();
  MetalTextureCache::MetalTexture* texture = Create(TextureFetchBuilder{});  // 64 x 64 8_8_8_8
  ASSERT_NE(texture, nullptr);
  MTL::Texture* host = texture->texture();
  EXPECT_EQ(texture->GetOrCreateView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::k2D, false), host)
      << "the texture itself serves an identity read";
  EXPECT_EQ(texture->view_count(), 0u);

  // Only the signedness differs from the read above, and that is enough to need a view, since the
  // host texture is unsigned.
  MTL::Texture* snorm = texture->GetOrCreateView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::k2D, true);
  ASSERT_NE(snorm, nullptr);
  EXPECT_NE(snorm, host);
  EXPECT_EQ(snorm->pixelFormat(), MTL::PixelFormatRGBA8Snorm);
  EXPECT_EQ(snorm->parentTexture(), host);
  // The same request gives the same pointer and leaves the count at 1; without this each draw
  // would add a view.
  EXPECT_EQ(texture->GetOrCreateView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::k2D, true), snorm);
  EXPECT_EQ(texture->view_count(), 1u);

  // B, G, R, one: selectors 2, 1, 0, 5.
  constexpr uint32_t kBgr1 = 2 | 1 << 3 | 0 << 6 | 5 << 9;
  // Three bits per component with red lowest: 2 + 8 + 0 + 2560 = 0xA0A. Each field names the
  // source of one output, so red reads blue and alpha is the constant one.
  MTL::Texture* swizzled = texture->GetOrCreateView(kBgr1, FetchOpDimension::k2D, false);
  ASSERT_NE(swizzled, nullptr);
  const MTL::TextureSwizzleChannels channels = swizzled->swizzle();
  EXPECT_EQ(channels.red, MTL::TextureSwizzleBlue);
  EXPECT_EQ(channels.green, MTL::TextureSwizzleGreen);
  EXPECT_EQ(channels.blue, MTL::TextureSwizzleRed);
  EXPECT_EQ(channels.alpha, MTL::TextureSwizzleOne);
  EXPECT_EQ(swizzled->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
  // Zero for selectors 4, 6 and 7.
  MTL::Texture* zeros = texture->GetOrCreateView(4 | 6 << 3 | 7 << 6 | 3 << 9, FetchOpDimension::k2D, false);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros->swizzle().red, MTL::TextureSwizzleZero);
  EXPECT_EQ(zeros->swizzle().green, MTL::TextureSwizzleZero);
  EXPECT_EQ(zeros->swizzle().blue, MTL::TextureSwizzleZero);
  // Selector 3 in the last field keeps alpha where it is, which shows that the zeros above come
  // from their selectors.
  EXPECT_EQ(zeros->swizzle().alpha, MTL::TextureSwizzleAlpha);
  // The signed view, the B, G, R, one view and this one; the identity read added none.
  EXPECT_EQ(texture->view_count(), 3u);

  MetalTextureCache::MetalTexture* cube = Create(TextureFetchBuilder{.dimension = DataDimension::kCube, .width = 16, .height = 16});
  ASSERT_NE(cube, nullptr);
  // The identity rule holds for cube and 3D textures as well, provided the fetch asks for the
  // texture's own dimension.
  EXPECT_EQ(cube->GetOrCreateView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::kCube, false), cube->texture());
  MetalTextureCache::MetalTexture* volume =
      Create(TextureFetchBuilder{.dimension = DataDimension::k3D, .width = 8, .height = 8, .depth = 4});
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetOrCreateView(MetalTextureCache::kSwizzleRGBA, FetchOpDimension::k3DOrStacked, false),
            volume->texture());
}

// Shaders expect a texture of the type they declare, so a slot that has none to offer, or one of
// another dimension, gets the null texture of the dimension asked for and not a null pointer.
TEST_F(TextureObjectsTest, EachFetchBindsItsTextureOrTheNullTextureOfItsDimension) {
  ObjectCache& cache = Objects();
  Bind(0, TextureFetchBuilder{});
  Bind(1, TextureFetchBuilder{.dimension = DataDimension::k2DOrStacked, .depth = 3, .base_page = 0x200});
  Bind(2, TextureFetchBuilder{.dimension = DataDimension::kCube, .width = 16, .height = 16, .base_page = 0x300});
  Bind(3, TextureFetchBuilder{.dimension = DataDimension::k3D, .width = 8, .height = 8, .depth = 4, .base_page = 0x400});
  const TextureCache::TextureBinding* plain = cache.GetValidTextureBinding(0);
  const TextureCache::TextureBinding* stacked = cache.GetValidTextureBinding(1);
  const TextureCache::TextureBinding* cube = cache.GetValidTextureBinding(2);
  // Has to come before the table below, as host() follows these pointers while the rows are being
  // built.
  ASSERT_TRUE(plain && stacked && cube);
  auto host = [](const TextureCache::TextureBinding* binding) {
    return static_cast<MetalTextureCache::MetalTexture*>(binding->texture)->texture();
  };
  struct Case {
    const char* name;
    // Slot 5 is left unbound, and slot 40 lies past the 32 fetch constants.
    uint32_t slot;
    FetchOpDimension dimension;
    MTL::Texture* expected;
  } cases[] = {
      {"2D of 2D", 0, FetchOpDimension::k2D, host(plain)},
      {"1D of 2D", 0, FetchOpDimension::k1D, host(plain)},
      {"2D of stacked", 1, FetchOpDimension::k2D, host(stacked)},
      {"3D of stacked", 1, FetchOpDimension::k3DOrStacked, cache.null_texture_3d()},
      {"cube of cube", 2, FetchOpDimension::kCube, host(cube)},
      {"2D of cube", 2, FetchOpDimension::k2D, cache.null_texture_2d()},
      {"cube of 2D", 0, FetchOpDimension::kCube, cache.null_texture_cube()},
      {"unbound slot", 5, FetchOpDimension::k2D, cache.null_texture_2d()},
      {"unbound 3D slot", 5, FetchOpDimension::k3DOrStacked, cache.null_texture_3d()},
      {"slot 40", 40, FetchOpDimension::kCube, cache.null_texture_cube()},
  };
  // Pointers are compared, so a match also proves that no view was put in between. 1D and 2D
  // fetches share an answer because both kinds are 2D arrays on the host.
  for (const Case& c : cases) EXPECT_EQ(cache.GetTextureForBinding(c.slot, c.dimension, false), c.expected) << c.name;

  // A 2D fetch of a 3D texture reads its first slice through a wrapper, loaded once, when made.
  ASSERT_TRUE(graphics::cvars::gpu_3d_to_2d_texture.set(false));
  // With the setting off no wrapper is made, and the mismatch is handled like the others in the
  // table. It has to be on again for the steps below.
  EXPECT_EQ(cache.GetTextureForBinding(3, FetchOpDimension::k2D, false), cache.null_texture_2d());
  ASSERT_TRUE(graphics::cvars::gpu_3d_to_2d_texture.set(true));
  // Binding the slots may have loaded textures already, so the count is compared with its value at
  // this point.
  const uint32_t loads_before = cache.loads;
  MTL::Texture* slice = cache.GetTextureForBinding(3, FetchOpDimension::k2D, false);
  ASSERT_NE(slice, nullptr);
  EXPECT_EQ(slice->textureType(), MTL::TextureType2DArray);
  EXPECT_EQ(slice->width(), 8u);
  EXPECT_EQ(slice->arrayLength(), 1u);
  EXPECT_EQ(slice->mipmapLevelCount(), 1u);
  EXPECT_EQ(cache.loads, loads_before + 1);
  EXPECT_EQ(cache.GetTextureForBinding(3, FetchOpDimension::k2D, false), slice);
  EXPECT_EQ(cache.loads, loads_before + 1) << "the wrapper is not loaded again";
  // The wrapper serves the 2D fetches only; a 3D fetch of the same slot still gets the volume.
  EXPECT_EQ(cache.GetTextureForBinding(3, FetchOpDimension::k3DOrStacked, false),
            static_cast<MetalTextureCache::MetalTexture*>(cache.GetValidTextureBinding(3)->texture)->texture());
}

// The same null texture is bound when gpu_3d_to_2d_texture is off, so the log line is needed to
// show that a wrapper was tried and its load failed.
TEST_F(TextureObjectsTest, AWrapperWhoseDataCannotBeLoadedBindsTheNullTexture) {
  ObjectCache& cache = Objects();
  Bind(3, TextureFetchBuilder{.dimension = DataDimension::k3D, .width = 8, .height = 8, .depth = 4, .base_page = 0x400});
  // Set after Bind, so that the load that fails is the wrapper's.
  cache.load_result = false;
  EXPECT_EQ(cache.GetTextureForBinding(3, FetchOpDimension::k2D, false), cache.null_texture_2d());
  EXPECT_TRUE(Logged("MetalTexture: Failed to load 3D-as-2D texture data"));
}

// The sign bits 0x55 are 01 01 01 01 in binary, two bits for each component. The guest data is
// held once, in the unsigned texture, and the last argument of GetTextureForBinding picks how it
// is read.
TEST_F(TextureObjectsTest, SignedFetchesReadSignedViewsOfTheUnsignedTexture) {
  ObjectCache& cache = Objects();
  // All four components signed.
  Bind(0, TextureFetchBuilder{.signs = 0x55});
  const TextureCache::TextureBinding* binding = cache.GetValidTextureBinding(0);
  ASSERT_NE(binding, nullptr);
  ASSERT_NE(binding->texture, nullptr);
  MTL::Texture* unsigned_texture = static_cast<MetalTextureCache::MetalTexture*>(binding->texture)->texture();
  MTL::Texture* view = cache.GetTextureForBinding(0, FetchOpDimension::k2D, true);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pixelFormat(), MTL::PixelFormatRGBA8Snorm);
  // A view of the same storage: signed and unsigned fetches can't drift apart, and nothing is
  // loaded twice.
  EXPECT_EQ(view->parentTexture(), unsigned_texture);
  EXPECT_EQ(cache.GetTextureForBinding(0, FetchOpDimension::k2D, false), unsigned_texture);
}

TEST_F(TextureObjectsTest, BindingWarningsAreLoggedOncePerFetchConstant) {
  ObjectCache& cache = Objects();
  // A texture fetch constant of a format with no host format still decodes to a valid key.
  TextureFetchBuilder invalid{.type = xenos::kFetchConstantTypeInvalid};
  invalid.WriteTo(*registers_, 6);
  // Asked for twice on purpose: the count of 1 below proves that a draw repeating the fetch
  // doesn't repeat the warning.
  EXPECT_EQ(cache.GetTextureForBinding(6, FetchOpDimension::k2D, false), cache.null_texture_2d());
  EXPECT_EQ(cache.GetTextureForBinding(6, FetchOpDimension::k2D, false), cache.null_texture_2d());
  // The swizzle 0x688 is the identity: in groups of three bits from the lowest it reads 0, 1, 2,
  // 3.
  EXPECT_EQ(Count("GetTextureForBinding: No valid binding for fetch 6 (type=0, format=6, swizzle=0x00000688"), 1u);
  EXPECT_EQ(Count("Decoded fetch 6"), 0u) << "an invalid fetch decodes to nothing";

  TextureFetchBuilder unbound;  // valid, but not requested: no binding yet
  unbound.WriteTo(*registers_, 7);
  // The result is of no interest here, just the decoded description that a valid constant without
  // a binding gets logged.
  cache.GetTextureForBinding(7, FetchOpDimension::k2D, false);
  EXPECT_EQ(Count("GetTextureForBinding: Decoded fetch 7 -> format=6 (8_8_8_8), size=64x64x1, pitch=2, mips=1, "
                  "tiled=false, packed_mips=false, endian=0, swizzled_signs=0x00"),
            1u);

  // Counting lines catches any message, whatever its text.
  const size_t lines = log_.lines().size();
  EXPECT_EQ(cache.GetTextureForBinding(40, FetchOpDimension::k2D, false), cache.null_texture_2d());
  EXPECT_EQ(log_.lines().size(), lines) << "past the 32 fetch constants nothing is logged";
}

}  // namespace
}  // namespace orvix::graphics::metal::test
