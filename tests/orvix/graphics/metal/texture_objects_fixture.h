// A Metal texture cache with its own texture objects over guest data that counts as uploaded, for
// tests of objects, bindings and the swap that need no kernel to run.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {

using orvix::test::TextureFetchBuilder;

// Guest data counts as uploaded, so that loads go ahead.
class UploadingSharedMemory : public SharedMemory {
 public:
  explicit UploadingSharedMemory(memory::Memory& memory) : SharedMemory(memory) { InitializeCommon(); }

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& page_ranges) override {
    for (const auto& [page, count] : page_ranges) {
      MakeRangeValid(page << page_size_log2(), count << page_size_log2(), false);
    }
    return true;
  }
};

// The cache's own texture objects; loads are counted and succeed unless told otherwise.
class ObjectCache : public MetalTextureCache {
 public:
  using MetalTextureCache::MetalTextureCache;
  using MetalTextureCache::CreateTexture;

  uint32_t loads = 0;
  bool load_result = true;

 protected:
  bool LoadTextureDataFromResidentMemoryImpl(Texture&, bool, bool) override {
    ++loads;
    return load_result;
  }
};

class TextureObjectsTest : public MetalTextureCacheTest {
 protected:
  void SetUp() override {
    MetalTextureCacheTest::SetUp();
    uploading_ = std::make_unique<UploadingSharedMemory>(memory());
    CommitOrFail(0x100000, 0x400000);
  }
  void TearDown() override {
    objects_.reset();
    uploading_.reset();
    MetalTextureCacheTest::TearDown();
  }

  ObjectCache& Objects(uint32_t scale_x = 1, uint32_t scale_y = 1) {
    objects_.reset();
    objects_ = std::make_unique<ObjectCache>(&processor_, *registers_, *uploading_, scale_x, scale_y);
    EXPECT_TRUE(objects_->Initialize());
    return *objects_;
  }

  static TextureCache::TextureKey KeyOf(const TextureFetchBuilder& fetch) {
    TextureCache::TextureKey key;
    TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
    return key;
  }

  MetalTextureCache::MetalTexture* Create(const TextureFetchBuilder& fetch) {
    return static_cast<MetalTextureCache::MetalTexture*>(objects_->FindOrCreateTexture(KeyOf(fetch)));
  }

  // Binds the fetch constants and makes their textures.
  void Bind(uint32_t slot, const TextureFetchBuilder& fetch) {
    fetch.WriteTo(*registers_, slot);
    objects_->MarkTextureBindingsOutOfSync(1u << slot);
    objects_->RequestTextures(1u << slot);
  }

  size_t Count(std::string_view text) const {
    return log_.Count(text);
  }

  std::unique_ptr<UploadingSharedMemory> uploading_;
  std::unique_ptr<ObjectCache> objects_;
};

}  // namespace orvix::graphics::metal::test
