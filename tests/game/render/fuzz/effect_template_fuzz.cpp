// Any bytes as the block of a stored effect-template definition: byte 0 gives the number of id
// words (its low two bits) and the slot-count divisor (its high six bits, as a signed value), the
// ids follow, the rest is the definition. Reading must stay inside the block, refuse what does not
// fit, leave baked tables inside the baked block, and the release must give every key back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/effect_template.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/key_track.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

// Bytes per key of the sixteen tables, by table index.
constexpr uint32_t kTableKeyBytes[tarn::render::kBatchSourceTracks] = {32, 32, 12, 12, 8, 8, 8, 8,
                                                                       16, 16, 16, 16, 16, 16, 8, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size == 0 || size > (1u << 16)) return 0;
  test::DataArchiveEnvironment env;
  if (!env.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) return 0;
  render::BatchSourceLockStaticInit();
  render::EffectTitleConstantsStaticInit();
  *render::kBatchSourceSlotDivisor = int32_t(int8_t(data[0]) >> 2);
  const uint32_t ids = std::min<uint32_t>(data[0] & 3, uint32_t((size - 1) / 4));
  std::vector<uint32_t> words(ids);
  for (uint32_t i = 0; i < ids; ++i) {
    for (uint32_t b = 0; b < 4; ++b) words[i] |= uint32_t(data[1 + 4 * i + b]) << (8 * b);
  }
  const size_t bytes_at = 1 + 4 * size_t(ids);
  const std::vector<uint8_t> bytes(data + bytes_at, data + size);
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = test::DirectoryBlockPut(d, words, bytes);
  if (block == 0) return 0;
  const uint32_t payload = d.payload_start, end = payload + uint32_t(bytes.size());
  *scene::kKeyDataBytes = 0;
  const uint32_t source = core::NewLocked(sizeof(render::BatchSource));
  if (source == 0) return 0;
  render::BatchSourceInit(source);
  render::BatchSource& s = GuestRef<render::BatchSource>(source);
  s.ref_count = 1;
  render::BatchSourceClearBaked(source);
  core::LoadStream stream = core::LoadStream::Open();
  const uint32_t read = render::BatchSourceRead(stream, source);
  if (stream.cursor() < payload || stream.cursor() > end) __builtin_trap();
  if (read == 1 && s.baked_block != 0u) {
    const uint32_t baked = s.baked_block, baked_end = baked + s.baked_size;
    if (s.baked_used > s.baked_size) __builtin_trap();
    for (uint32_t k = 0; k < render::kBatchSourceTracks; ++k) {
      const scene::KeyTrack& t = GuestRef<scene::KeyTrack>(source + render::kBatchSourceTracksOffset + k * uint32_t(sizeof(scene::KeyTrack)));
      const uint64_t last = uint64_t(t.keys) + uint64_t(t.count) * kTableKeyBytes[k];
      if (t.count != 0u && (t.keys < baked || last > baked_end)) __builtin_trap();
    }
  }
  if (read == 1 && s.slot_count == 0 && s.baked_block != 0u && s.stored_slot_count != 0) __builtin_trap();
  for (const render::ChildEmitter& e : s.child_emitters) {
    if (e.source != 0u) __builtin_trap();  // no registry: nothing is acquired
  }
  render::BatchSourceRelease(source);
  if (*scene::kKeyDataBytes != 0u) __builtin_trap();
  core::HeapFreeLocked(block);
  return 0;
}
