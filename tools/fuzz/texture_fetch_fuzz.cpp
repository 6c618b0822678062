// Texture fetch constants are guest register words: decode arbitrary ones into texture keys, lay
// out their guest memory, and fit them to a small host's limits, which rewrites oversized keys
// as their first mip. Six little-endian words of input; a seventh byte, when there, sets the
// host's limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <orvix/log.h>

#include "orvix/graphics/pipeline/texture/texture_cache.h"
#include "orvix/memory/memory.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;

// Turns the words of each input into one texture key, checks the size of its guest layout, then
// has the cache create a texture and checks the dimensions of the key it ended up with. The cache
// and shared memory are stubs that load and upload nothing, so only key and layout logic is
// exercised. Both persist between inputs, but the textures are destroyed at the end of each run.
class FuzzTextureCache : public TextureCache {
 public:
  using TextureCache::TextureCache;
  uint32_t max_width_height = 4096;

 protected:
  uint32_t GetHostFormatSwizzle(TextureKey) const override { return 0x688; }
  uint32_t GetMaxHostTextureWidthHeight(xenos::DataDimension) const override { return max_width_height; }
  uint32_t GetMaxHostTextureDepthOrArraySize(xenos::DataDimension) const override { return 64; }
  std::unique_ptr<Texture> CreateTexture(TextureKey key) override { return std::make_unique<Texture>(*this, key); }
  // Reports success without reading guest memory, so the address in the key can be arbitrary.
  bool LoadTextureDataFromResidentMemoryImpl(Texture&, bool, bool) override { return true; }
};

class NoUploadSharedMemory : public SharedMemory {
 public:
  using SharedMemory::SharedMemory;

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>&) override { return false; }
};

struct State {
  State() {
    memory = std::make_unique<memory::Memory>();
    if (!memory->Initialize()) __builtin_trap();
    shared = std::make_unique<NoUploadSharedMemory>(*memory);
    cache = std::make_unique<FuzzTextureCache>(registers, *shared, 1, 1);
  }
  std::unique_ptr<memory::Memory> memory;
  RegisterFile registers;
  std::unique_ptr<NoUploadSharedMemory> shared;
  std::unique_ptr<FuzzTextureCache> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static State* state = [] {
    if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::gpu())) logger->set_level(spdlog::level::off);
    return new State();
  }();
  uint32_t words[6] = {};
  // Short input leaves the remaining words zero: 8 bytes fill two words and the other four stay 0.
  std::memcpy(words, data, std::min(size, sizeof(words)));
  xenos::vn_gpu_texture_fetch_t fetch;
  fetch.dword_0.value = words[0];
  fetch.dword_1.value = words[1];
  fetch.dword_2.value = words[2];
  fetch.dword_3.value = words[3];
  fetch.dword_4.value = words[4];
  fetch.dword_5.value = words[5];

  TextureCache::TextureKey key;
  uint8_t signs = 0;
  TextureCache::BindingInfoFromFetchConstant(fetch, key, &signs);
  if (!key.is_valid) return 0;
  const texture_util::GuestTextureLayout layout = key.GetGuestLayout();
  if (layout.base_level_bytes > SharedMemory::kBufferSize || layout.mips_total_bytes > SharedMemory::kBufferSize) {
    __builtin_trap();
  }
  // The byte at offset 24 gives limits from 1 (byte 0) to 16321 (byte 255), in steps of 64. It
  // must be set before the lookup below, which fits the key to it.
  state->cache->max_width_height = size > sizeof(words) ? 1u + data[sizeof(words)] * 64u : 4096;
  if (TextureCache::Texture* texture = state->cache->FindOrCreateTexture(key)) {
    // The limit applies to the texture's own key, which may differ from the decoded one. A null
    // texture is accepted.
    const TextureCache::TextureKey& fitted = texture->key();
    if (fitted.GetWidth() > state->cache->max_width_height || fitted.GetHeight() > state->cache->max_width_height) {
      __builtin_trap();
    }
  }
  // A texture kept here would be fitted to this input's limit, while the next input may set
  // another.
  state->cache->DestroyAllTextures();
  return 0;
}
