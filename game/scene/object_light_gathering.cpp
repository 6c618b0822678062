/*
 * Fills the renderer's light list for one scene entry and describes the result in its draw key.
 * The usual path puts the main light first if the entry accepts it, then adds the entry's linked
 * lights, sorting them only when they might not fit. Per-light views instead describe the list the
 * renderer already holds, and unlit entries get an empty one. The key stores the list's address,
 * not a copy, so gathering for another entry with the same renderer changes what an earlier key
 * refers to.
 */
#include "game/scene/object_light_gathering.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/render/device_record.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/light_distance_key.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::LoadedRecord;
using render::SceneRenderer;

constexpr uint32_t kLightEntrySize = sizeof(render::LightKeyEntry);
constexpr uint32_t kChannelCount = 16;  // of the entry's 16-bit light mask

// Adds one to the kind's bit field in state_word. The mask is applied after the addition, so a
// full field wraps to 0 without carrying into its neighbours: with a 3-bit field, 7 becomes 0.
// Kinds without a field change nothing.
void CountKind(DrawKey& key, uint8_t kind) {
  render::LightCountField f;
  if (!render::LightCountFieldOf(kind, &f)) return;
  const uint32_t a = key.state_word;
  const uint32_t n = ((a >> f.shift) + 1) & f.mask;
  key.state_word = (a & ~(f.mask << f.shift)) | (n << f.shift);
}

void SetKindToOne(DrawKey& key, uint8_t kind) {
  render::LightCountField f;
  if (!render::LightCountFieldOf(kind, &f)) return;
  key.state_word = (uint32_t(key.state_word) & ~(f.mask << f.shift)) | (1u << f.shift);
}

void KeyList(DrawKey& key, uint32_t renderer, uint8_t count) {
  key.zero = renderer + uint32_t(offsetof(SceneRenderer, light_list));
  key.zero_byte = count;
}

// With kMainLightExclusive set, an entry that takes the main light ignores links to lights flagged
// kMainLight, which keeps the one already in slot 0 from being listed again.
bool Qualifies(uint32_t light, bool main_entry, uint32_t scene_flags) {
  if (light == 0) return false;
  const uint16_t flags = GuestRef<LoadedRecord>(light).flags;
  if ((flags & GatheredLightFlags::kEnabled) == 0) return false;
  if ((flags & GatheredLightFlags::kMainLight) != 0 && main_entry && (scene_flags & kMainLightExclusive) != 0) return false;
  return (flags & GatheredLightFlags::kNeverGathered) == 0;
}

// Reads light_list and light_count as they stand, so both must be set for the view beforehand; the
// entry's own links are not consulted.
void PerLightView(SceneRenderer& r, uint32_t renderer, const SceneEntry& e, DrawKey& key) {
  const uint32_t first = r.light_list[0];
  if ((e.flags & EntryLightFlags::kViewLightKey) != 0) {
    if (const uint32_t main = r.main_light) {
      key.state_word = key.state_word | GatherKeyA::kMainLight;
      const bool kind3 = GuestRef<LoadedRecord>(main).type == kMainLightKind;
      key.flag_word = (uint32_t(key.flag_word) & ~GatherKeyB::kMainLightKind3) | (kind3 ? GatherKeyB::kMainLightKind3 : 0u);
    }
    if (first != 0) SetKindToOne(key, GuestRef<LoadedRecord>(first).type);
  }
  // Set here even when the list holds a light, unlike the usual path, where the bit means an empty
  // list.
  key.state_word = key.state_word | GatherKeyA::kNoLight;
  const bool second = first != 0 && (GuestRef<LoadedRecord>(first).flags & GatheredLightFlags::kSecondKeyBit) != 0 &&
                      int32_t(uint32_t(*render::g_pixel_shader_profile_id)) > kSecondKeyBitShaderLevel;
  key.flag_word = (uint32_t(key.flag_word) & ~GatherKeyB::kSecondKeyBit) | (second ? GatherKeyB::kSecondKeyBit : 0u) |
                  GatherKeyB::kLightKey;
  KeyList(key, renderer, r.light_count);
}

}  // namespace

void GatherObjectLights(uint32_t renderer, uint32_t entry, uint32_t key_address) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  DrawKey& key = GuestRef<DrawKey>(key_address);
  // The count fields must start at zero because CountKind adds to what they hold.
  key.state_word = uint32_t(key.state_word) & ~render::kLightCountBits;

  if (*render::g_lighting_off != 0 || (e.flags & EntryLightFlags::kNoLights) != 0) {
    r.light_count = 0;
    key.zero_byte = 0;
    key.zero = 0;
    key.state_word = key.state_word | GatherKeyA::kNoLight;
    return;
  }
  if ((r.render_flags & kPerLightView) != 0) {
    PerLightView(r, renderer, e, key);
    return;
  }

  const bool main_entry = (e.flags & EntryLightFlags::kMainLight) != 0;
  uint32_t count = 0;
  const uint32_t main = r.main_light;
  if (main_entry && main != 0) {
    const LoadedRecord& m = GuestRef<LoadedRecord>(main);
    const uint32_t channel = m.state;
    // Channels are numbered from 1: channel 1 tests bit 0 of the mask and channel 16 tests bit 15.
    // Channel 0 or anything above 16 leaves the main light out, and the range test also keeps the
    // shift valid.
    if (channel >= 1 && channel <= kChannelCount && ((uint32_t(e.light_mask) >> (channel - 1)) & 1) != 0) {
      r.light_list[0] = main;
      // Flagged before the links are read, since Qualifies relies on this bit to recognise the
      // main light.
      render::LoadedRecordSetFlags(main, uint16_t(m.flags | GatheredLightFlags::kMainLight));
      count = 1;
      key.flag_word = key.flag_word | GatherKeyB::kMainLightBits;
      CountKind(key, kMainLightKind);
      key.state_word = key.state_word | GatherKeyA::kMainLight;
    }
  }
  r.light_count = uint8_t(count);

  // The link array holds light_capacity entries whatever the count says.
  const uint32_t n = e.lights != 0 ? std::min<uint32_t>(e.light_count, e.light_capacity) : 0u;
  const uint32_t scene_flags = r.scene_flags;
  // Appends without checking for room in light_list, so both callers must limit m to the free
  // slots.
  const auto take = [&](uint32_t entries, uint32_t m) {
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t light = GuestRef<render::LightKeyEntry>(entries + kLightEntrySize * i).light;
      if (!Qualifies(light, main_entry, scene_flags)) continue;
      r.light_list[count++] = light;
      CountKind(key, GuestRef<LoadedRecord>(light).type);
    }
  };
  // n counts links before filtering, so this branch cannot overflow even if all qualify, and it
  // keeps the link order.
  if (n + count <= render::kRendererLightSlots) {
    take(e.lights, n);
  } else {
    bridge::GuestStackFrame frame;
    // Sized for all n links, as the number that qualify is not yet known.
    const uint32_t buffer = frame.Allocate(n * kLightEntrySize);
    uint32_t copied = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t from = e.lights + kLightEntrySize * i;
      // Filtering comes before the sort so that rejected lights do not use up the limited slots.
      if (!Qualifies(GuestRef<render::LightKeyEntry>(from).light, main_entry, scene_flags)) continue;
      GuestRef<render::LightKeyEntry>(buffer + kLightEntrySize * copied++) = GuestRef<render::LightKeyEntry>(from);
    }
    // The order by LightSlotDistanceKey decides which lights are kept, because the next line takes
    // just the leading ones.
    core::ArraySortCopy(buffer, kLightEntrySize, copied, TARN_GUEST_ADDRESS(LightSlotDistanceKey));
    take(buffer, std::min(copied, render::kRendererLightSlots - count));
  }
  r.light_count = uint8_t(count);
  // Cleared before being set, since the key may arrive with the bit already on.
  key.state_word = (uint32_t(key.state_word) & ~GatherKeyA::kNoLight) | (count == 0 ? GatherKeyA::kNoLight : 0u);
  KeyList(key, renderer, uint8_t(count));
}

}  // namespace tarn::scene
