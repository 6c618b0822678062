// One input of the effect template fuzz target, shared with the test that replays its seeds: byte 0
// gives the number of id words (its low two bits) and the slot-count divisor (its high six bits,
// as a signed value), the ids follow, the rest is the definition. Id kEffectSeedRenderObject names
// a resident object that stands in for a render object, so that what is read can have slots. The
// read must stay inside the block, refuse what does not fit and leave baked tables inside the
// baked block; an instance built from the template must hold every slot it emits into in its slot
// array; the release must give every key and every heap byte back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/effect_template.h"
#include "game/render/material_set.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/key_track.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"
#include "tests/support/heap_used_bytes.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/particle_data/effect_template_writer.h"

namespace tarn::test {

inline constexpr uint32_t kEffectSeedSizeLimit = 1u << 16;
inline constexpr uint16_t kEffectSeedStandInType = 0x7E01;  // no handler loads it
inline constexpr uint32_t kEffectSeedEmissions = 8;

// Bytes per key of the sixteen tables, by table index.
inline constexpr uint32_t kEffectTableKeyBytes[render::kBatchSourceTracks] = {32, 32, 12, 12, 8, 8, 8, 8,
                                                                              16, 16, 16, 16, 16, 16, 8, 8};

// The stand-in for a render object: a material set with references to spare, made the object of
// the archive's entry of id kEffectSeedRenderObject. 0 when the archive does not open.
inline uint32_t EffectSeedRenderObject(DataArchiveEnvironment& env) {
  tools::DataArchiveWriter w;
  const uint8_t byte = 0;
  w.Add(tools::kEffectSeedRenderObject, kEffectSeedStandInType, {}, std::span(&byte, 1));
  std::vector<uint8_t> archive = w.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return 0;
  const uint32_t dir = *core::g_object_directory;
  const int32_t element = core::DirectoryFindId(dir, tools::kEffectSeedRenderObject);
  core::IdRegistryEntry* entry = element < 0 ? nullptr : core::DirectoryEntry(dir, uint32_t(element));
  const uint32_t object = core::NewLockedZeroed(sizeof(render::MaterialSet));
  if (entry == nullptr || object == 0) return 0;
  core::GuestRef<render::MaterialSet>(object).count = 0x4000;
  entry->object = object;
  return object;
}

// An instance of the template, emitted into kEffectSeedEmissions times and released; false when an
// emission found a slot array smaller than its slots.
inline bool EffectInstanceLives(uint32_t source) {
  using core::GuestRef;
  const uint32_t frame = core::NewLockedZeroed(sizeof(math::Matrix44));
  const uint32_t instance = render::BatchInstanceCreate(0);
  bool ok = true;
  if (frame != 0 && instance != 0) {
    math::Store(GuestRef<math::Matrix44>(frame), math::kIdentity);
    render::BatchInstanceBuild(instance, source);
    for (uint32_t k = 0; k < kEffectSeedEmissions; ++k) {
      render::BatchInstanceEmitOne(instance, 0, frame, 0, float(k), 1, 1);
      const render::BatchInstance& b = GuestRef<render::BatchInstance>(instance);
      if (b.slots == 0) continue;
      const uint64_t bytes = uint64_t(uint32_t(std::max<int32_t>(b.slot_count, 0))) * sizeof(scene::BatchSlot);
      if (core::Block(core::BlockOfPayload(b.slots)).size() < bytes + core::kHeapPayloadOffset) ok = false;
    }
    render::BatchInstanceBuild(instance, 0);
  }
  if (instance != 0) core::HeapFreeLocked(instance);
  if (frame != 0) core::HeapFreeLocked(frame);
  return ok;
}

// False when the run broke one of the rules above.
inline bool EffectTemplateInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size == 0 || size > kEffectSeedSizeLimit) return true;
  DataArchiveEnvironment env;
  if (!env.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) return true;
  render::BatchSourceLockStaticInit();
  render::EffectSectionStaticInit();
  render::EffectTitleConstantsStaticInit();
  if (EffectSeedRenderObject(env) == 0) return true;
  *render::kBatchSourceSlotDivisor = int32_t(int8_t(data[0]) >> 2);
  const uint32_t ids = std::min<uint32_t>(data[0] & 3, uint32_t((size - 1) / 4));
  std::vector<uint32_t> words(ids);
  for (uint32_t i = 0; i < ids; ++i) {
    for (uint32_t b = 0; b < 4; ++b) words[i] |= uint32_t(data[1 + 4 * i + b]) << (8 * b);
  }
  const size_t bytes_at = 1 + 4 * size_t(ids);
  const std::vector<uint8_t> bytes(data + bytes_at, data + size);
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = DirectoryBlockPut(d, words, bytes);
  if (block == 0) return true;
  const uint32_t used = HeapUsedBytesNow();
  const uint32_t payload = d.payload_start, end = payload + uint32_t(bytes.size());
  *scene::kKeyDataBytes = 0;
  const uint32_t source = core::NewLocked(sizeof(render::BatchSource));
  if (source == 0) return true;
  render::BatchSourceInit(source);
  render::BatchSource& s = GuestRef<render::BatchSource>(source);
  s.ref_count = 1;
  render::BatchSourceClearBaked(source);
  core::LoadStream stream = core::LoadStream::Open();
  const uint32_t read = render::BatchSourceRead(stream, source);
  bool ok = stream.cursor() >= payload && stream.cursor() <= end;
  if (read == 1 && s.baked_block != 0u) {
    const uint32_t baked = s.baked_block, baked_end = baked + s.baked_size;
    if (s.baked_used > s.baked_size) ok = false;
    for (uint32_t k = 0; k < render::kBatchSourceTracks; ++k) {
      const scene::KeyTrack& t =
          GuestRef<scene::KeyTrack>(source + render::kBatchSourceTracksOffset + k * uint32_t(sizeof(scene::KeyTrack)));
      const uint64_t last = uint64_t(t.keys) + uint64_t(t.count) * kEffectTableKeyBytes[k];
      if (t.count != 0u && (t.keys < baked || last > baked_end)) ok = false;
    }
  }
  if (read == 1 && s.slot_count == 0 && s.baked_block != 0u && s.stored_slot_count != 0) ok = false;
  for (const render::ChildEmitter& e : s.child_emitters) {
    if (e.source != 0u) ok = false;  // no template is resident: no child is acquired
  }
  if (read == 1 && ok) ok = EffectInstanceLives(source);
  render::BatchSourceRelease(source);
  if (*scene::kKeyDataBytes != 0u) ok = false;
  if (HeapUsedBytesNow() != used) ok = false;
  core::HeapFreeLocked(block);
  return ok;
}

}  // namespace tarn::test
