/*
 * Drives the texture cache through fetch constants written to a register file, with a fake
 * shared-memory mirror below it and a fake host back end above it that record what they are asked
 * to do. A cache test usually writes a constant, marks its slot out of sync, calls RequestTextures
 * and compares the recorded loads, binding masks or destroyed textures with literal lists. Guest
 * writes are real stores through a physical view, so the page watches take part as well. The tests
 * near the end need no cache: they decode constants to keys through static functions. Some tests
 * change process-wide settings and set them again before they finish, because later tests share
 * them.
 */
#include "orvix/graphics/pipeline/texture/texture_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvix/graphics/flags.h"
#include "orvix/memory/byte_order.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/texture_fetch_builder.h"

namespace orvix::graphics {
namespace {

using test::TextureFetchBuilder;
using TextureKey = TextureCache::TextureKey;
using PageRanges = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint64_t kMiB = uint64_t(1) << 20;
// Turns page numbers into byte addresses: page 0x100 starts at 0x100000. TestSharedMemory passes
// the same value to its base class, so the page indices it receives use this unit.
constexpr uint32_t kPage = 4096;

// Uploads by making the pages valid, as a back end does once it has copied them.
class TestSharedMemory : public SharedMemory {
 public:
  explicit TestSharedMemory(memory::Memory& memory) : SharedMemory(memory, kPage) {}
  using SharedMemory::InitializeCommon;

  // Pairs of first page and page count, in upload order. They pile up over requests until the
  // fixture's Uploads() clears them.
  PageRanges uploads;

 protected:
  // Copies no data. Making the pages valid is what counts here: without it a second request of the
  // same range would upload again, and the tests that expect no uploads for untouched ranges would
  // fail.
  bool UploadRanges(const PageRanges& page_ranges) override {
    for (const auto& [page, count] : page_ranges) {
      uploads.push_back({page, count});
      MakeRangeValid(page * kPage, count * kPage, false);
    }
    return true;
  }
};

// A host side that records what the cache asks of it.
class TestTextureCache : public TextureCache {
 public:
  class TestTexture : public Texture {
   public:
    // The host size is a number the test picks, unrelated to the guest size or to real memory.
    // That lets the eviction test reach hundreds of MiB with tiny objects.
    TestTexture(TestTextureCache& cache, const TextureKey& key, uint64_t bytes) : Texture(cache, key), cache_(cache) {
      SetHostMemoryUsage(bytes);
    }
    // The body runs before the base class is destroyed, so key() can still be read. It also writes
    // into the cache's vector, which therefore has to outlive its textures.
    ~TestTexture() override { cache_.destroyed_base_pages.push_back(key().base_page); }

   private:
    TestTextureCache& cache_;
  };
  // Equality compares the texture's address and both flags, so an expected list also proves that a
  // texture was reloaded in place and not replaced by another with the same key.
  struct Load {
    const Texture* texture;
    bool base, mips;
    bool operator==(const Load&) const = default;
  };

  using TextureCache::TextureCache;
  // Its textures report to it as they go.
  ~TestTextureCache() override { DestroyAllTextures(true); }

  // In call order, failed loads included. Tests clear it before the step they look at.
  std::vector<Load> loads;
  // One mask per call from the cache, with bit n for slot n. A request that changes no binding is
  // expected to add no entry, not a zero.
  std::vector<uint32_t> binding_updates;
  std::vector<uint32_t> destroyed_base_pages;
  uint32_t max_width_height = 16384;
  bool separate_signed = false;
  bool scaled_resolve_supported = false;
  bool fail_loads = false;
  // Read when a texture is created, so a change affects later textures and leaves existing ones as
  // they are.
  uint64_t texture_bytes = 1024;

 protected:
  bool IsSignedVersionSeparateForFormat(TextureKey) const override { return separate_signed; }
  bool IsScaledResolveSupportedForFormat(TextureKey) const override { return scaled_resolve_supported; }
  // The identity swizzle, three bits per component from the low end: 0x688 is 011 010 001 000, so
  // X reads 0, Y reads 1, Z reads 2 and W reads 3. With it a guest swizzle of plain components
  // reaches the binding unchanged.
  uint32_t GetHostFormatSwizzle(TextureKey) const override { return 0x688; }
  uint32_t GetMaxHostTextureWidthHeight(xenos::DataDimension) const override { return max_width_height; }
  uint32_t GetMaxHostTextureDepthOrArraySize(xenos::DataDimension) const override { return 2048; }
  std::unique_ptr<Texture> CreateTexture(TextureKey key) override {
    return std::make_unique<TestTexture>(*this, key, texture_bytes);
  }
  bool LoadTextureDataFromResidentMemoryImpl(Texture& texture, bool load_base, bool load_mips) override {
    // Recorded before the result is decided, so an attempt that fails still counts.
    loads.push_back({&texture, load_base, load_mips});
    return !fail_loads;
  }
  void UpdateTextureBindingsImpl(uint32_t mask) override { binding_updates.push_back(mask); }
};

class TextureCacheTest : public test::GuestMemoryTest {
 protected:
  // 16 MiB from the start of the first physical view, pages 0 to 0xFFF. The guest stores in these
  // tests, at pages 0x100 to 0x103 and 0x200, need committed memory.
  static constexpr uint32_t kCommitted = 0x01000000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView, kCommitted);
    // The shared memory and the registers have to exist before the cache, which is built on
    // references to both.
    shared_ = std::make_unique<TestSharedMemory>(memory());
    ASSERT_TRUE(shared_->InitializeCommon());
    registers_ = std::make_unique<RegisterFile>();
    cache_ = MakeCache(1, 1);
  }
  void TearDown() override {
    // The cache goes first because it was built on the shared memory. The registers stay until the
    // fixture itself is destroyed.
    cache_.reset();
    shared_.reset();
  }

  // The scales are fixed at construction, so a test that needs scaled resolves replaces cache_
  // with a new one and loses the textures and recordings of the old.
  std::unique_ptr<TestTextureCache> MakeCache(uint32_t scale_x, uint32_t scale_y) {
    return std::make_unique<TestTextureCache>(*registers_, *shared_, scale_x, scale_y);
  }
  // Changing the registers is not enough: a slot in sync is not decoded again. The mark is a bit
  // mask, so slot 3 becomes 0b1000.
  void Write(uint32_t slot, const TextureFetchBuilder& fetch) {
    fetch.WriteTo(*registers_, slot);
    cache_->MarkTextureBindingsOutOfSync(1u << slot);
  }
  const TextureCache::TextureBinding& Binding(uint32_t slot) {
    // Stands in for a slot without a valid binding, so a check on it fails on a value and not on a
    // null pointer. Tests that expect no binding call GetValidTextureBinding themselves.
    static const TextureCache::TextureBinding kInvalid;
    const TextureCache::TextureBinding* binding = cache_->GetValidTextureBinding(slot);
    return binding ? *binding : kInvalid;
  }
  // Decodes without any cache, so the key is as the constant gives it, before the cache adapts it
  // to host limits or scaled resolves. The null pointer leaves out the signs.
  static TextureKey KeyOf(const TextureFetchBuilder& fetch) {
    TextureKey key;
    TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
    return key;
  }
  // Guest pages that a request of the range has to upload.
  PageRanges Uploads(uint32_t start, uint32_t length) {
    // An empty result means that the pages were still valid in the mirror. Asking is not neutral:
    // pages that were missing are valid afterwards.
    shared_->uploads.clear();
    EXPECT_TRUE(shared_->RequestRange(start, length));
    return shared_->uploads;
  }

  std::unique_ptr<TestSharedMemory> shared_;
  std::unique_ptr<RegisterFile> registers_;
  std::unique_ptr<TestTextureCache> cache_;
};

TEST_F(TextureCacheTest, ASlotIsDecodedOnceUntilItsConstantIsRewrittenOrTheFrameBegins) {
  TextureFetchBuilder fetch;
  Write(3, fetch);
  cache_->RequestTextures(1u << 3);
  ASSERT_TRUE(Binding(3).key.is_valid);
  EXPECT_EQ(Binding(3).key.base_page, 0x100u);
  ASSERT_EQ(cache_->loads.size(), 1u);
  // The default constant has no mips, so one load of the base is all that is due.
  EXPECT_EQ(cache_->loads[0], (TestTextureCache::Load{Binding(3).texture, true, false}));

  // Written without telling the cache: the slot is in sync and not read again.
  fetch.base_page = 0x300;
  fetch.WriteTo(*registers_, 3);
  cache_->RequestTextures(1u << 3);
  EXPECT_EQ(Binding(3).key.base_page, 0x100u);
  EXPECT_EQ(cache_->loads.size(), 1u) << "a loaded texture is not loaded again";

  cache_->MarkTextureBindingsOutOfSync(1u << 3);
  cache_->RequestTextures(1u << 3);
  EXPECT_EQ(Binding(3).key.base_page, 0x300u);

  fetch.base_page = 0x500;
  fetch.WriteTo(*registers_, 3);
  // Cleared here so that the mask checked below can come from BeginFrame alone.
  cache_->binding_updates.clear();
  cache_->BeginFrame();
  EXPECT_EQ(cache_->binding_updates, (std::vector<uint32_t>{1u << 3}));
  EXPECT_FALSE(cache_->GetValidTextureBinding(3));
  // No mark is needed this time: BeginFrame dropped the binding, so the request reads the constant
  // again.
  cache_->RequestTextures(1u << 3);
  EXPECT_EQ(Binding(3).key.base_page, 0x500u);
  // Pages 0x100, 0x300 and 0x500. Rebinding a slot does not destroy the texture it pointed to.
  EXPECT_EQ(cache_->texture_count(), 3u);
}

TEST_F(TextureCacheTest, TheBackEndHearsOfSlotsWhoseBindingChanged) {
  TextureFetchBuilder fetch;
  Write(0, fetch);
  Write(1, fetch);
  cache_->RequestTextures(0b11);
  // Both slots arrive in a single call with a joint mask, not in one call per slot.
  EXPECT_EQ(cache_->binding_updates, (std::vector<uint32_t>{0b11}));
  TextureCache::Texture* texture = Binding(0).texture;
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(Binding(1).texture, texture) << "one texture per key";

  struct Step {
    const char* name;
    TextureFetchBuilder fetch;
    uint32_t reported;  // the update after rewriting slot 0 and requesting slots 0 and 2
  };
  TextureFetchBuilder swizzled = fetch;
  swizzled.swizzle = 0x0D1;  // Y, Z, X, W
  TextureFetchBuilder invalid = fetch;
  invalid.type = xenos::kFetchConstantTypeInvalid;
  // The order of the steps matters, because each is compared with the state the one before it
  // left. The second repeats the first to show that rewriting the same constant is not a change.
  const Step steps[] = {
      {"only the swizzle changes", swizzled, 0b1},
      {"the same again", swizzled, 0},
      {"a valid key becomes invalid", invalid, 0b1},
      {"an invalid key stays invalid", invalid, 0},
  };
  for (const Step& step : steps) {
    cache_->binding_updates.clear();
    Write(0, step.fetch);
    // Slot 2 never had a valid binding, so requesting it with an invalid constant must not add its
    // bit. If it did, the mask would be 0b101.
    Write(2, invalid);
    cache_->RequestTextures(0b101);
    const std::vector<uint32_t> expected = step.reported ? std::vector<uint32_t>{step.reported} : std::vector<uint32_t>{};
    EXPECT_EQ(cache_->binding_updates, expected) << step.name;
    // The swizzle is part of the binding and not of the key, so the same texture stays bound while
    // host_swizzle changes. Through the identity host swizzle the guest value comes out as it was.
    if (step.fetch.type == xenos::kFetchConstantTypeTexture) {
      EXPECT_EQ(Binding(0).texture, texture) << step.name;
      EXPECT_EQ(Binding(0).host_swizzle, 0x0D1u) << step.name;
    } else {
      EXPECT_FALSE(cache_->GetValidTextureBinding(0)) << step.name;
    }
  }
  // The invalid constant took the binding away but left the texture in the cache.
  EXPECT_EQ(cache_->texture_count(), 1u);
}

TEST_F(TextureCacheTest, FormatsWithASeparateSignedVersionBindWhatTheSignsRead) {
  // Signs take two bits per component with X lowest. 0x55 is 01 four times, all signed; 0x01 has X
  // signed and the rest unsigned; 0xA0 is 10 10 00 00, gamma in Z and W. Gamma is read from the
  // unsigned version, so 0xA0 does not bind a signed one.
  struct Case {
    const char* name;
    bool separate;
    uint32_t signs;  // of X, Y, Z, W, read through the identity swizzle
    bool unsigned_bound, signed_bound;
  } cases[] = {
      {"all signed", true, 0x55, false, true},
      {"none signed", true, 0x00, true, false},
      {"X signed", true, 0x01, true, true},
      {"gamma and unsigned", true, 0xA0, true, false},
      {"all signed, one host texture", false, 0x55, true, false},
  };
  for (const Case& c : cases) {
    cache_->separate_signed = c.separate;
    TextureFetchBuilder fetch;
    fetch.signs = c.signs;
    Write(0, fetch);
    // Drops the binding left by the previous case, so the request decides anew which versions to
    // bind under the current separate_signed.
    cache_->BeginFrame();
    cache_->RequestTextures(1);
    const TextureCache::TextureBinding& binding = Binding(0);
    EXPECT_EQ(binding.swizzled_signs, c.signs) << c.name;
    EXPECT_EQ(binding.texture != nullptr, c.unsigned_bound) << c.name;
    // When the host has one texture for both readings it is bound as texture, even if all
    // components are signed.
    EXPECT_EQ(binding.texture_signed != nullptr, c.signed_bound) << c.name;
    if (binding.texture_signed) {
      EXPECT_TRUE(binding.texture_signed->key().signed_separate) << c.name;
      EXPECT_NE(binding.texture_signed, binding.texture) << c.name;
    }
    if (binding.texture) {
      EXPECT_FALSE(binding.texture->key().signed_separate) << c.name;
    }
  }
}

TEST_F(TextureCacheTest, TexturesTooLargeForTheHostBecomeTheirFirstMipOrNothing) {
  cache_->max_width_height = 4096;
  // An 8192x64 texture is over the limit of 4096, and its first mip is 4096x32. The mip's page
  // 0x300 becomes the base page, and the pitch of 128 units of 32 texels covers 4096 texels.
  // Without a mip page there is nothing to fall back to, so no texture is created.
  struct Case {
    const char* name;
    uint32_t width;
    uint32_t mip_page;
    bool created;
    uint32_t width_created, base_page_created, pitch_created;
    xenos::TextureFormat format = xenos::TextureFormat::k_8_8_8_8;
  } cases[] = {
      {"at the limit", 4096, 0x300, true, 4096, 0x100, 128},
      {"twice the limit with mips", 8192, 0x300, true, 4096, 0x300, 128},
      {"twice the limit without mips", 8192, 0, false, 0, 0, 0},
      // Linear rows of 1-bit texels: less than a byte per block.
      {"1-bit texels", 8192, 0x300, true, 4096, 0x300, 128, xenos::TextureFormat::k_1},
  };
  for (const Case& c : cases) {
    TextureFetchBuilder fetch;
    fetch.format = c.format;
    fetch.width = c.width;
    fetch.height = 64;
    fetch.mip_page = c.mip_page;
    fetch.mip_max_level = 5;
    // Textures of earlier cases stay in the cache, so the count is compared with the one before.
    // Each case that creates a texture needs a key of its own: a repeated key would find the old
    // texture and add nothing.
    const size_t before = cache_->texture_count();
    TextureCache::Texture* texture = cache_->FindOrCreateTexture(KeyOf(fetch));
    ASSERT_EQ(texture != nullptr, c.created) << c.name;
    EXPECT_EQ(cache_->texture_count(), before + (c.created ? 1 : 0)) << c.name;
    if (!texture) continue;
    const TextureKey& key = texture->key();
    EXPECT_EQ(key.GetWidth(), c.width_created) << c.name;
    EXPECT_EQ(key.base_page, c.base_page_created) << c.name;
    EXPECT_EQ(key.pitch, c.pitch_created) << c.name;
    if (c.width != c.width_created) {
      // Half of 64. The first mip stands alone as a base, so it has no mips of its own.
      EXPECT_EQ(key.GetHeight(), 32u) << c.name;
      EXPECT_EQ(key.mip_page, 0u) << c.name;
      EXPECT_EQ(key.mip_max_level, 0u) << c.name;
    }
  }
}

// Stores that reach the runtime's page watches: nothing calls the cache.
TEST_F(TextureCacheTest, AGuestStoreIntoAWatchedBaseReloadsThatBaseOnly) {
  TextureFetchBuilder a;  // 64 x 64 x 4 bytes: pages 0x100 to 0x103, mips from 0x200
  a.mip_page = 0x200;
  a.mip_max_level = 6;
  a.mip = xenos::TextureFilter::kLinear;
  TextureFetchBuilder b;  // another 64-page block
  b.base_page = 0x400;
  Write(0, a);
  Write(1, b);
  cache_->RequestTextures(0b11);
  TextureCache::Texture* texture_a = Binding(0).texture;
  TextureCache::Texture* texture_b = Binding(1).texture;
  ASSERT_TRUE(texture_a && texture_b);
  // Base and mips that are both outdated come in one load, not two.
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture_a, true, true}, {texture_b, true, false}}));
  EXPECT_NE(texture_a->GetGuestMipsSize(), 0u);

  cache_->loads.clear();
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x100008) = 0xFF0000FFu;
  // Keeps the compiler from moving the check ahead of the store. The watch is set off by the store
  // itself, which the compiler cannot know to be connected with outdated_bits().
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Bit 0 stands for the base and bit 1 for the mips, so 1 means that a's mips are still current.
  EXPECT_EQ(texture_a->outdated_bits(), 1u);
  EXPECT_EQ(texture_b->outdated_bits(), 0u);

  // No slot was marked and no frame began: the store alone makes the request look at the texture
  // again, although its constant has not changed.
  cache_->RequestTextures(0b11);
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture_a, true, false}}));
  EXPECT_EQ(Binding(0).texture, texture_a) << "reloaded, not recreated";
  EXPECT_EQ(cache_->texture_count(), 2u);
  // The other texture's pages and the mips stayed in the mirror.
  EXPECT_TRUE(Uploads(0x400000, 0x4000).empty());
  // Had the reload asked for the whole texture again or invalidated too much, this would list
  // pages from 0x200 on.
  EXPECT_TRUE(Uploads(0x200000, texture_a->GetGuestMipsSize()).empty());

  // Loading watched the base again.
  cache_->loads.clear();
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x101000) = 1u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  cache_->RequestTextures(0b11);
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture_a, true, false}}));
}

// The draw thread decides on the base; a guest thread then writes the mips before the base is in.
TEST_F(TextureCacheTest, MipsWrittenWhileTheBaseLoadsStayOutdated) {
  TextureFetchBuilder fetch;  // base pages 0x100 to 0x103, mips from 0x200: two 64-page blocks
  fetch.mip_page = 0x200;
  fetch.mip_max_level = 6;
  fetch.mip = xenos::TextureFilter::kLinear;
  Write(0, fetch);
  cache_->RequestTextures(1);
  TextureCache::Texture* texture = Binding(0).texture;
  ASSERT_NE(texture, nullptr);
  // Both parts have to be current here, or the load prepared below would include the mips.
  ASSERT_EQ(texture->outdated_bits(), 0u);

  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x100008) = 1u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The stages of a load are taken by hand: PrepareTextureLoad fixes what to load and which memory
  // it needs, RequestRange brings that memory in, and CommitPreparedTextureLoad loads. This leaves
  // gaps into which the test can put a guest store.
  TextureCache::PendingTextureLoad load;
  TextureCache::PendingSharedMemoryRange ranges[2];
  size_t range_count = 0;
  cache_->PrepareTextureLoad(*texture, load, ranges, range_count);
  ASSERT_TRUE(load.load_base);
  ASSERT_FALSE(load.load_mips);
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x200008) = 2u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Just the base's range, as prepared. The mips written a moment ago are not requested, so
  // loading them now would read old data from the mirror.
  ASSERT_TRUE(shared_->RequestRange(ranges[0].start, ranges[0].length));
  cache_->loads.clear();
  ASSERT_TRUE(cache_->CommitPreparedTextureLoad(load));
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture, true, false}}));
  // The commit may clear the bits of the parts it loaded and no others. Clearing both would lose
  // the store into the mips, and they would stay stale.
  EXPECT_EQ(texture->outdated_bits(), 2u) << "the mips were not loaded";

  cache_->loads.clear();
  cache_->BeginFrame();
  cache_->RequestTextures(1);
  // The base is not loaded a second time: what was left over is the mips.
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture, false, true}}));
}

// A guest store after the base's pages were uploaded, before the texture watches them again.
TEST_F(TextureCacheTest, ABaseWrittenWhileItLoadsIsLoadedAgain) {
  TextureFetchBuilder fetch;  // pages 0x100 to 0x103
  Write(0, fetch);
  cache_->RequestTextures(1);
  TextureCache::Texture* texture = Binding(0).texture;
  ASSERT_NE(texture, nullptr);
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x100008) = 1u;
  std::atomic_signal_fence(std::memory_order_seq_cst);

  TextureCache::PendingTextureLoad load;
  TextureCache::PendingSharedMemoryRange ranges[2];
  size_t range_count = 0;
  cache_->PrepareTextureLoad(*texture, load, ranges, range_count);
  // A texture without mips needs one range, at index 0.
  ASSERT_EQ(range_count, 1u);
  // From here pages 0x100 to 0x103 are valid in the mirror. The store that follows hits page 0x102
  // and makes the mirror's copy of it stale before the texture is committed.
  ASSERT_TRUE(shared_->RequestRange(ranges[0].start, ranges[0].length));
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x102000) = 2u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  cache_->loads.clear();
  ASSERT_TRUE(cache_->CommitPreparedTextureLoad(load));
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture, true, false}}));
  // The load went ahead with the uploaded data, but the texture must not count as current. If the
  // commit simply cleared the bit, the store of 2 would never be seen: it came before the new
  // watch.
  EXPECT_EQ(texture->outdated_bits(), 1u) << "the store came after the upload";

  // The next request loads it again, from pages uploaded again, and watches it from then on.
  cache_->loads.clear();
  cache_->RequestTextures(1);
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture, true, false}}));
  // This time nothing was written between upload and commit, so the bit clears and the next store
  // is caught by a watch.
  EXPECT_EQ(texture->outdated_bits(), 0u);
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + 0x102000) = 3u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  EXPECT_EQ(texture->outdated_bits(), 1u);
}

TEST_F(TextureCacheTest, AResolveIntoTheMipsReloadsThemAndAnEmptyOneDoesNothing) {
  TextureFetchBuilder fetch;
  fetch.mip_page = 0x200;
  fetch.mip_max_level = 6;
  Write(0, fetch);
  cache_->RequestTextures(1);
  TextureCache::Texture* texture = Binding(0).texture;
  ASSERT_NE(texture, nullptr);

  cache_->loads.clear();
  // An empty range is ignored even though its start lies on the first page of the mips. Rounding
  // it up to a whole page would cause a load here.
  cache_->MarkRangeAsResolved(0x200000, 0);
  cache_->RequestTextures(1);
  EXPECT_TRUE(cache_->loads.empty());

  // The physical address may come through any view.
  cache_->MarkRangeAsResolved(0xA0200000, 0x100);
  cache_->RequestTextures(1);
  // 0xA0200000 less the view's base 0xA0000000 is 0x200000, page 0x200, where the mips start. The
  // base at page 0x100 is outside the range and is not loaded.
  EXPECT_EQ(cache_->loads, (std::vector<TestTextureCache::Load>{{texture, false, true}}));
}

TEST_F(TextureCacheTest, AFailedLoadIsTriedAgainOnceTheBindingIsReadAgain) {
  cache_->fail_loads = true;
  Write(0, TextureFetchBuilder{});
  cache_->RequestTextures(1);
  ASSERT_EQ(cache_->loads.size(), 1u);
  TextureCache::Texture* texture = Binding(0).texture;
  ASSERT_NE(texture, nullptr);
  // The texture stays bound after the failure, and the bit that stays set keeps the need to load
  // on record.
  EXPECT_EQ(texture->outdated_bits(), 1u);

  // A failed load is not repeated on every request, which would cost an attempt per draw. It waits
  // until the slot is decoded again, here through BeginFrame.
  cache_->RequestTextures(1);
  EXPECT_EQ(cache_->loads.size(), 1u) << "the binding is in sync";

  cache_->fail_loads = false;
  cache_->BeginFrame();
  cache_->RequestTextures(1);
  EXPECT_EQ(cache_->loads.size(), 2u);
  EXPECT_EQ(texture->outdated_bits(), 0u);
  // With no outdated bit set the call succeeds without reaching the back end, so the number of
  // loads stays at 2.
  EXPECT_TRUE(cache_->LoadTextureData(*texture)) << "nothing outdated";
  EXPECT_EQ(cache_->loads.size(), 2u);
}

TEST_F(TextureCacheTest, EvictionFreesTheOldestTexturesTheGpuIsDoneWith) {
  // Eight textures of 100 MiB, at pages 0x100 to 0x170 in steps of 0x10, pass the hard limit
  // without any real allocation.
  cache_->texture_bytes = 100 * kMiB;
  auto create = [&](uint32_t page) {
    TextureFetchBuilder fetch;
    fetch.base_page = page;
    return cache_->FindOrCreateTexture(KeyOf(fetch));
  };
  cache_->BeginSubmission(1);
  std::vector<TextureCache::Texture*> textures;
  for (uint32_t page = 0x100; page < 0x180; page += 0x10) textures.push_back(create(page));
  EXPECT_EQ(cache_->textures_total_host_memory_usage(), 800 * kMiB);
  // Used again by a later submission: it moves to the end of the list.
  cache_->BeginSubmission(2);
  textures[0]->MarkAsUsed();

  // The total is over the limit, but submission 1 has not completed, so the GPU may still read
  // every texture used in it.
  cache_->CompletedSubmissionUpdated(0);
  EXPECT_TRUE(cache_->destroyed_base_pages.empty()) << "nothing completed";

  // Above the hard limit (768 MiB) completed textures go, oldest first; between the limits only
  // those idle for the soft lifetime would, and these were just used.
  cache_->CompletedSubmissionUpdated(1);
  // Freeing stops as soon as the total is within the limit: 800 MiB less one texture is 700. Page
  // 0x100 was created first but is spared, as its use in submission 2 moved it behind the others.
  EXPECT_EQ(cache_->destroyed_base_pages, (std::vector<uint32_t>{0x110}));
  EXPECT_EQ(cache_->textures_total_host_memory_usage(), 700 * kMiB);

  create(0x300);
  create(0x310);
  cache_->CompletedSubmissionUpdated(1);
  // Two more textures make 900 MiB. Freeing 0x120 leaves 800, still above 768, so 0x130 goes as
  // well and leaves 700.
  EXPECT_EQ(cache_->destroyed_base_pages, (std::vector<uint32_t>{0x110, 0x120, 0x130}));

  // What is left of submission 1 is used by 3: the head is then the texture that 2 used, which
  // the GPU may still read.
  cache_->BeginSubmission(3);
  // Starts at 4 because the textures at indices 1 to 3 have been destroyed and their pointers
  // dangle. Index 0 is left alone so that it becomes the head of the list.
  for (size_t i = 4; i < textures.size(); ++i) textures[i]->MarkAsUsed();
  create(0x320);
  EXPECT_EQ(cache_->textures_total_host_memory_usage(), 800 * kMiB);
  cache_->CompletedSubmissionUpdated(1);
  // The head was last used by submission 2, so nothing may go yet although 800 MiB is above the
  // limit.
  EXPECT_EQ(cache_->destroyed_base_pages.size(), 3u);
  cache_->CompletedSubmissionUpdated(2);
  EXPECT_EQ(cache_->destroyed_base_pages, (std::vector<uint32_t>{0x110, 0x120, 0x130, 0x100}));
  EXPECT_EQ(cache_->textures_total_host_memory_usage(), 700 * kMiB);
  // Pages 0x140 to 0x170 from the first batch, and 0x300, 0x310 and 0x320.
  EXPECT_EQ(cache_->texture_count(), 7u);
}

TEST_F(TextureCacheTest, ScaledResolvePagesAreMarkedByResolvesAndClearedByGuestWrites) {
  cache_ = MakeCache(2, 2);
  EXPECT_FALSE(cache_->IsRangeScaledResolved(0x10000, 0x1000));
  cache_->MarkRangeAsResolved(0x10000, 0x8000);  // pages 0x10 to 0x17
  // The end of a range is exclusive. 0xF000 + 0x1001 ends one byte into page 0x10 and hits, while
  // 0 + 0x10000 ends just before it and misses. An empty range inside a marked page does not hit.
  // The last query runs past the end of the 512 MiB of physical memory and has to come back false.
  struct Query {
    uint32_t start, length;
    bool scaled;
  } queries[] = {
      {0x10000, 1, true}, {0x17FFF, 1, true},  {0x18000, 0x100000, false}, {0xF000, 0x1001, true},
      {0, 0x10000, false}, {0x10000, 0, false}, {0x1FFFF000, 0x10000, false},
  };
  for (const Query& q : queries) {
    EXPECT_EQ(cache_->IsRangeScaledResolved(q.start, q.length), q.scaled) << std::hex << q.start << "+" << q.length;
  }

  // The setting must not change the outcome, so both values go through the same checks. The marks
  // are made again in each pass because the previous one cleared page 0x12.
  for (const bool pre_mask : {true, false}) {
    ASSERT_TRUE(cvars::pre_mask_resolve_l2_block.set(pre_mask));
    cache_->MarkRangeAsResolved(0x10000, 0x8000);
    cache_->MarkRangeAsResolved(0x40000, 0x1000);  // another L1 word of the same L2 word
    shared_->RangeWrittenByGpu(0x12000, 0x1000);
    EXPECT_TRUE(cache_->IsRangeScaledResolved(0x12000, 1)) << "resolves mark, only the CPU clears";
    // Stands for a CPU write to page 0x12. Its neighbours 0x11 and 0x13 are checked below because
    // a clear that is too wide would lose scaled data nobody overwrote.
    shared_->MemoryInvalidationCallback(0x12000, 0x1000, true);
    EXPECT_FALSE(cache_->IsRangeScaledResolved(0x12000, 1)) << pre_mask;
    EXPECT_TRUE(cache_->IsRangeScaledResolved(0x11000, 1)) << pre_mask;
    EXPECT_TRUE(cache_->IsRangeScaledResolved(0x13000, 1)) << pre_mask;
    EXPECT_TRUE(cache_->IsRangeScaledResolved(0x40000, 1)) << "outside the write: " << pre_mask;
  }
  // The setting is global, so it is left at true for the tests that follow.
  ASSERT_TRUE(cvars::pre_mask_resolve_l2_block.set(true));

  // Tiled textures over marked pages are keyed as scaled, when the back end can read them so.
  cache_->scaled_resolve_supported = true;
  TextureFetchBuilder fetch;
  // Page 0x10 is still marked after both passes, and 32x32 texels of 4 bytes fill exactly that one
  // page.
  fetch.base_page = 0x10;
  fetch.width = fetch.height = 32;
  fetch.tiled = true;
  EXPECT_TRUE(cache_->FindOrCreateTexture(KeyOf(fetch))->key().scaled_resolve);
  fetch.tiled = false;
  EXPECT_FALSE(cache_->FindOrCreateTexture(KeyOf(fetch))->key().scaled_resolve);
  // Scaled twice over, 4096 exceeds the host's 4096: it goes unscaled instead.
  cache_->max_width_height = 4096;
  fetch.tiled = true;
  fetch.width = 4096;
  fetch.pitch = 128;
  // 4096 times 2 is 8192, over the limit set above. Losing the scale is preferred to losing the
  // texture, so a texture is still created.
  EXPECT_FALSE(cache_->FindOrCreateTexture(KeyOf(fetch))->key().scaled_resolve);
}

// The checks build on one another: each setting stays in force until the end of the test, where x
// and the common scale are set to 1.
TEST(TextureCacheSettingsTest, DrawResolutionScaleComesFromThePerAxisOrTheCommonSetting) {
  uint32_t x = 0, y = 0;
  EXPECT_TRUE(TextureCache::GetConfigDrawResolutionScale(x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(1u, 1u));
  ASSERT_TRUE(cvars::draw_resolution_scale_x.set(3));
  EXPECT_TRUE(TextureCache::GetConfigDrawResolutionScale(x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(3u, 1u));
  // The common setting fills the axis that was not set, clamped to 7.
  ASSERT_TRUE(cvars::resolution_scale.set(8));
  // False reports that a value had to be clamped, yet the outputs are usable. The axis set to 3
  // keeps its own value and does not take the common one.
  EXPECT_FALSE(TextureCache::GetConfigDrawResolutionScale(x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(3u, 7u));
  // The setting for one axis refuses a value out of range when it is set. The common setting
  // accepted 8, which is why clamping is needed there.
  EXPECT_FALSE(cvars::draw_resolution_scale_y.set(9)) << "outside the range";
  ASSERT_TRUE(cvars::draw_resolution_scale_x.set(1));
  ASSERT_TRUE(cvars::resolution_scale.set(1));
}

TEST(TextureKeyTest, FetchConstantsBecomeKeys) {
  struct Case {
    const char* name;
    TextureFetchBuilder fetch;
    bool valid;
    // Rejected constants expect k_1_REVERSE because that is how the format of a
    // default-constructed key reads.
    xenos::TextureFormat format;
  };
  // Applies one change to a default constant, so a row of the table shows just what sets it apart.
  auto with = [](auto change) {
    TextureFetchBuilder fetch;
    change(fetch);
    return fetch;
  };
  using F = xenos::TextureFormat;
  const Case cases[] = {
      {"plain", with([](auto&) {}), true, F::k_8_8_8_8},
      {"not a texture", with([](auto& f) { f.type = 1; }), false, F::k_1_REVERSE},
      {"\"invalid\" type", with([](auto& f) { f.type = 0; }), false, F::k_1_REVERSE},
      {"no data", with([](auto& f) { f.base_page = 0; }), false, F::k_1_REVERSE},
      {"gamma 8_8_8_8", with([](auto& f) { f.format = F::k_8_8_8_8_GAMMA_EDRAM; }), true, F::k_8_8_8_8},
      {"8_8_8_8", with([](auto& f) { f.format = F::k_8_8_8_8; }), true, F::k_8_8_8_8},
      {"DXT1 read as 16", with([](auto& f) { f.format = F::k_DXT1_AS_16_16_16_16; }), true, F::k_DXT1},
      {"11_11_10 read as 16", with([](auto& f) { f.format = F::k_11_11_10_AS_16_16_16_16; }), true, F::k_11_11_10},
      {"8_8_8_8 read as 16", with([](auto& f) { f.format = F::k_8_8_8_8_AS_16_16_16_16; }), true, F::k_8_8_8_8},
      {"16 expanded", with([](auto& f) { f.format = F::k_16_EXPAND; }), true, F::k_16_FLOAT},
      {"1D 8192 wide", with([](auto& f) { f.dimension = xenos::DataDimension::k1D;
         f.width = 8192; }), true,
       F::k_8_8_8_8},
      {"1D 8193 wide", with([](auto& f) { f.dimension = xenos::DataDimension::k1D;
         f.width = 8193; }), false,
       F::k_1_REVERSE},
      {"1D tiled", with([](auto& f) { f.dimension = xenos::DataDimension::k1D;
         f.tiled = true; }), false,
       F::k_1_REVERSE},
      {"1D packed mips", with([](auto& f) { f.dimension = xenos::DataDimension::k1D;
         f.packed_mips = true; }), false,
       F::k_1_REVERSE},
  };
  for (const Case& c : cases) {
    TextureKey key;
    // Starts as nonzero so that the 0 expected for rejected constants proves that the function
    // wrote it.
    uint8_t signs = 0xFF;
    TextureCache::BindingInfoFromFetchConstant(c.fetch.Build(), key, &signs);
    EXPECT_EQ(bool(key.is_valid), c.valid) << c.name;
    EXPECT_EQ(key.format.value(), c.format) << c.name;
    // A rejected constant must leave no half-filled key, as two different rejected constants would
    // otherwise compare as different keys.
    if (!c.valid) {
      EXPECT_EQ(key, TextureKey()) << c.name;
      EXPECT_EQ(signs, 0) << c.name;
    }
  }
  // Sampler state is not part of the key.
  TextureFetchBuilder filtered;
  filtered.mag = filtered.min = xenos::TextureFilter::kLinear;
  filtered.clamp_x = 6;
  filtered.border_color = 1;
  filtered.aniso = 3;
  TextureKey plain, other;
  TextureCache::BindingInfoFromFetchConstant(TextureFetchBuilder{}.Build(), plain, nullptr);
  TextureCache::BindingInfoFromFetchConstant(filtered.Build(), other, nullptr);
  EXPECT_EQ(plain, other);
  // Equal keys have to hash alike for a hash lookup to find the texture. Here that means draws
  // with different filtering share one.
  EXPECT_EQ(TextureKey::Hasher{}(plain), TextureKey::Hasher{}(other));
}

TEST(TextureKeyTest, TheKeyHoldsTheTexturesIdentityAndNoMore) {
  TextureFetchBuilder fetch;
  fetch.dimension = xenos::DataDimension::k3D;
  fetch.width = 20;
  fetch.height = 10;
  fetch.depth = 5;
  // Both page numbers need the full 17 bits that 512 MiB of 4 KiB pages take, so a field that is
  // too narrow would cut them off.
  fetch.base_page = 0x1ABCD;
  fetch.mip_page = 0x12345;
  fetch.mip_max_level = 3;
  fetch.mip = xenos::TextureFilter::kLinear;
  fetch.tiled = true;
  fetch.endianness = 2;
  fetch.format = xenos::TextureFormat::k_16_16_EXPAND;
  fetch.signs = 0b00'00'01'01;  // X and Y signed
  fetch.swizzle = 0b101'000'011'001;  // Y, W, X, 1
  TextureKey key;
  uint8_t signs = 0;
  TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, &signs);
  ASSERT_TRUE(key.is_valid);
  EXPECT_EQ(key.base_page, 0x1ABCDu);
  EXPECT_EQ(key.mip_page, 0x12345u);
  EXPECT_EQ(key.dimension.value(), xenos::DataDimension::k3D);
  EXPECT_EQ(key.GetWidth(), 20u);
  EXPECT_EQ(key.GetHeight(), 10u);
  EXPECT_EQ(key.GetDepthOrArraySize(), 5u);
  EXPECT_EQ(key.mip_max_level, 3u);
  // The pitch counts units of 32 texels, and a width of 20 fits into one.
  EXPECT_EQ(key.pitch, 1u);
  EXPECT_TRUE(key.tiled);
  EXPECT_FALSE(key.packed_mips);
  EXPECT_EQ(key.endianness, 2u);
  EXPECT_EQ(key.format.value(), xenos::TextureFormat::k_16_16_FLOAT);
  // The key stays unsigned although some signs are set. Decoding does not choose between the
  // versions; binding does, as the test of separate signed formats shows.
  EXPECT_FALSE(key.signed_separate);
  EXPECT_FALSE(key.scaled_resolve);
  // After the swizzle: Y signed, W unsigned, X signed; the constant one is not signed, as not every
  // component read is.
  EXPECT_EQ(signs, 0b00'01'00'01);
  // Bits 98 and up are never set.
  EXPECT_EQ(key.word1 >> 34, 0u);
}

TEST(TextureKeyTest, RejectedConstantsSayWhy) {
  struct Case {
    const char* name;
    TextureFetchBuilder fetch;
    std::vector<std::string> messages;  // the log lines of the gpu category, in order
  };
  auto with = [](auto change) {
    TextureFetchBuilder fetch;
    change(fetch);
    return fetch;
  };
  // The checks on 1D textures do not stop at the first failure, so one constant can log up to
  // three lines, in the order width, tiling, packed mips.
  auto one_d = [](uint32_t width, bool tiled, bool packed_mips) {
    TextureFetchBuilder fetch;
    fetch.dimension = xenos::DataDimension::k1D;
    fetch.width = width;
    fetch.tiled = tiled;
    fetch.packed_mips = packed_mips;
    return fetch;
  };
  const std::string too_wide = "error BindingInfoFromFetchConstant 1D texture is too wide (8193) - ignoring! Report "
                               "the game to Vantri developers (seen 1 times)";
  const std::string tiled =
      "error BindingInfoFromFetchConstant 1D texture has tiling enabled in the fetch constant, but this appears to be "
      "completely wrong - ignoring! Report the game to Vantri developers (seen 1 times)";
  const std::string packed =
      "error BindingInfoFromFetchConstant 1D texture has packed mips enabled in the fetch constant, but this appears "
      "to be completely wrong - ignoring! Report the game to Vantri developers (seen 1 times)";
  const TextureFetchBuilder not_texture = with([](auto& f) { f.type = 1; });
  // Built from the same constant as the first case, so the expected line carries the very words
  // the function is given.
  const xenos::vn_gpu_texture_fetch_t words = not_texture.Build();
  const Case cases[] = {
      {"not a texture", not_texture,
       {fmt::format("warning BindingInfoFromFetchConstant Texture fetch constant ({:08X} {:08X} {:08X} {:08X} {:08X} "
                    "{:08X}) is completely invalid! (seen 1 times)",
                    words.dword_0.value, words.dword_1.value, words.dword_2.value, words.dword_3.value,
                    words.dword_4.value, words.dword_5.value)}},
      {"no data", with([](auto& f) { f.base_page = 0; }), {}},
      {"1D wide and tiled", one_d(8193, true, false), {too_wide, tiled}},
      {"1D wide, tiled, packed", one_d(8193, true, true), {too_wide, tiled, packed}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the lines apart. The width message comes from two cases
    // and is expected as seen once in both, so counting has to start afresh here.
    test::LogCapture log;
    TextureKey key;
    TextureCache::BindingInfoFromFetchConstant(c.fetch.Build(), key, nullptr);
    EXPECT_FALSE(key.is_valid) << c.name;
    EXPECT_EQ(log.lines(), c.messages) << c.name;
  }
}

TEST(TextureKeyTest, AnInvalidTypeIsATextureOnlyWhenTheSettingAllowsIt) {
  TextureFetchBuilder fetch;
  fetch.type = xenos::kFetchConstantTypeInvalid;
  TextureKey key;
  {
    test::LogCapture log;
    TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
    EXPECT_FALSE(key.is_valid);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("has \"invalid\" type! This is incorrect behavior, but you can try bypassing this by "
                                  "launching Vantri with --gpu_allow_invalid_fetch_constants=true."),
              std::string::npos);
  }
  // The same constant is now accepted, into the key that the rejected call left invalid. The
  // setting is global and is turned off again below.
  ASSERT_TRUE(cvars::gpu_allow_invalid_fetch_constants.set(true));
  TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
  EXPECT_TRUE(key.is_valid);
  ASSERT_TRUE(cvars::gpu_allow_invalid_fetch_constants.set(false));
}

TEST(TextureKeyTest, LogActionDescribesTheKeyAtTraceLevel) {
  TextureFetchBuilder fetch;
  fetch.width = 256;
  fetch.height = 128;
  fetch.depth = 6;
  fetch.dimension = xenos::DataDimension::kCube;
  fetch.mip_page = 0x200;
  fetch.mip_max_level = 7;
  fetch.mip = xenos::TextureFilter::kLinear;
  fetch.packed_mips = true;
  fetch.tiled = true;
  TextureKey key;
  TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
  // Set by hand, since decoding a constant leaves it false.
  key.scaled_resolve = true;
  spdlog::logger* logger = GetLoggerRaw(log::gpu());
  ASSERT_NE(logger, nullptr);
  // Saved because the logger is shared with other tests. The first LogAction runs at this level
  // and is expected to add nothing, so the single line below comes from the second call, made at
  // trace level.
  const spdlog::level::level_enum level = logger->level();
  test::LogCapture log;
  key.LogAction("Loading");
  logger->set_level(spdlog::level::trace);
  key.LogAction("Loading");
  logger->set_level(level);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "trace LogAction Loading tiled scaled 256x128x6 cube 8_8_8_8 texture with 8 packed mip "
                             "levels, base at 0x00100000 (pitch 256), mips at 0x00200000"});
  // The cast value 4 is none of the four dimensions and checks the fallback name.
  const std::pair<xenos::DataDimension, const char*> names[] = {{xenos::DataDimension::k1D, "1D"},
                                                                {xenos::DataDimension::k2DOrStacked, "2D"},
                                                                {xenos::DataDimension::k3D, "3D"},
                                                                {xenos::DataDimension::kCube, "cube"},
                                                                {xenos::DataDimension(4), "unknown"}};
  for (const auto& [dimension, name] : names) EXPECT_STREQ(TextureKey::GetLogDimensionName(dimension), name);
}

TEST(TextureKeyTest, GuestSwizzlesReadThroughTheHostFormatsSwizzle) {
  // Swizzles hold three bits per component, X lowest. Selectors 0 to 3 are looked up in the host
  // swizzle, and 4 and 5 are the constants 0 and 1. In the last row 0x0D1 selects 1, 2, 3, 0; the
  // host's 0x248 maps 0 to 0 and 1 to 3 to 1, which gives 1, 1, 1, 0, or 0x049.
  struct Case {
    uint32_t guest, host, merged;
  } cases[] = {
      {0x924, 0x000, 0x924},  // constants stay
      {0x688, 0x000, 0x000},  // XYZW through RRRR
      {0x002, 0x000, 0x000},  // X from Z, Z through R
      {0x007, 0x688, 0x005},  // 7 is 1
      {0x006, 0x688, 0x004},  // 6 is 0
      {0x0D1, 0x248, 0x049},  // Y, Z, W, X through RGGG
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextureCache::GuestToHostSwizzle(c.guest, c.host), c.merged) << std::hex << c.guest << " " << c.host;
  }
}

}  // namespace
}  // namespace orvix::graphics
