// Effect instances: the slot arrays of a BatchInstance and their live bits, the tree walks over an
// instance tree and its template tree, level selection, child bindings, emission (at a rate and in
// script-driven bursts) and the per-frame update of a tree.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Slot arrays.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kLastFreedSlotArray{0x828F1374};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kLastFreedSlotInstance{0x828F1378};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kSlotArrayCount{0x828F13A4};  // only ever increased
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kSlotArrayBytes{0x828F13A8};

// Tree walks and updates.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kLastSyncedInstance{0x828F1380};
inline constexpr bridge::GuestGlobal<uint8_t> kChildBindingsChanged{0x828F12CF};
inline constexpr bridge::GuestGlobal<uint8_t> kMapFilterByte{0x828F1414};  // set while the map view draws

// The per-frame update's path from the root to the instance being updated, one word a level. Trees
// from data can be cyclic: every walk stops at the binding tree's depth limit (logged), so the
// table holds that many levels below the root and the update refuses a level past its end.
inline constexpr uint32_t kEffectTreeLevels = scene::kBindingTreeDepthLimit + 1;
struct EffectTreePath {
  orvix::be<uint32_t> instance[kEffectTreeLevels];
};
inline constexpr bridge::GuestGlobal<EffectTreePath> kEffectTreePath{0x82666170};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectTreeDepth{0x828F1370};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectDistancePassed{0x828F137C};  // only increased
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectDebugMarker{0x82607A48};
inline constexpr uint32_t kEffectDebugTemplateKey = 0x2A00D2A1;
inline constexpr uint32_t kEffectDebugMarkerValue = 3;

// Held around bursts, the release of empty slot arrays and the one-time release of key arrays.
inline constexpr bridge::GuestGlobal<orvix::console::GuestCriticalSection> kEffectSection{0x828F2700};
// Static initialiser of the effect section: runs before the game's main.
void EffectSectionStaticInit();

// Slots (one instance).
// Kills every live slot of the instance (cutting the links to each in the instance's tree) and
// zeroes its live count.
void ProcessDirtySlots(uint32_t instance);
// Kills the live slots, gives the slot array and its live-bit words back and updates the root's
// complete flag.
void BatchInstanceFreeSlots(uint32_t instance);
// Frees the old slots, then gives the instance a zeroed slot array and live-bit words for its
// source's slot count (none for 0, or when the heap has no room).
void BatchInstanceAllocSlots(uint32_t instance);
// The collector's step over the slot records at slots_field (the instance's slot-array word): the
// array, its live-bit words and the link word of each of its slots.
void BatchSlotChainRelocate(uint32_t slots_field);

// Instance trees.
uint32_t BatchInstanceLiveCount(uint32_t instance);
void BatchInstanceTreeKillAll(uint32_t instance);
// 1 when no instance of the tree is a running emitter (each is stopped, has no slots or plays a
// burst-only template), else 0.
uint8_t BatchInstanceTreeFinished(uint32_t instance);
// Stops (stop != 0) or restarts emission of the instance, of the whole tree when tree != 0, then
// recomputes the root's state flags.
void BatchInstanceSetStopped(uint32_t instance, uint32_t stop, uint32_t tree);
// 1 when no slot of the tree is alive.
uint32_t BatchInstanceTreeIdle(uint32_t instance);
// Finished, complete and restarted of the instance's root, recomputed from the tree.
void BatchInstanceRootStateUpdate(uint32_t instance);

// Template trees.
// Releases, once per template, the key arrays of its tracks and of its empty child slots, and
// those of its child templates.
void BatchSourceFreeKeyArrays(uint32_t source);
// 1 + the highest child slot holding a child template (computed once).
void BatchSourceChildExtent(uint32_t source);
// 1 when the template or one below it has a render object, 2 when none has (computed once).
uint8_t BatchSourceTreeDrawable(uint32_t source);
// 1 when b is a or lies in a's child tree, else 0.
uint32_t BatchSourceTreeContains(uint32_t a, uint32_t b);

// Child bindings and levels.
// The child slot of a level-switch template chosen by the instance's distance.
uint32_t BatchInstanceSelectLevel(uint32_t instance);
// Makes child binding k (0 to 15; larger is refused) match the template's child slot k.
void BatchInstanceSyncChild(uint32_t instance, uint32_t k);
// Makes all sixteen child bindings match and refreshes every one that remains.
void BatchBindingsUpdate(uint32_t instance);
// The same, depth levels below where a tree walk began.
void BatchBindingsUpdateAt(uint32_t instance, uint32_t depth);

// Drawing.
// Pushes the own bindings of the visible instances of the tree onto the renderer's list of
// bindings to draw this frame (pointer_list_a; the map view's draw order takes pointer_list_b).
void BatchInstanceQueueDraw(uint32_t instance);
// Writes the sprite vertices of the instance's live slots into buffer (a guest array of capacity
// 56-byte vertices) for the map view; the count written. 0 when the instance has nothing to draw or
// is hidden from the map.
uint32_t BatchInstanceBuildVertices(uint32_t instance, uint32_t buffer, uint32_t capacity);

// Emission.
// Emits one element into the instance: a free slot, or the oldest when the template recycles,
// filled from the matrix (a Matrix44 address), the emission origin plus origin_offset (three floats
// or 0) and a sampled emission vector. extra is handed to the slot initialiser (a parent slot or 0).
void BatchInstanceEmitOne(uint32_t instance, uint32_t origin_offset, uint32_t matrix, uint32_t extra, float time,
                          float param_a, float param_b);
void BatchInstanceEmitByRate(uint32_t instance, uint32_t matrix, uint32_t origin_offset, float time, float step);
// The emission vector of the instance's emission kind, written as three floats at out.
void BatchInstanceSampleEmission(uint32_t instance, uint32_t out);
// Normalises direction (three floats) in place and writes two vectors across it at u and v.
void EmissionBasis(uint32_t direction, uint32_t u, uint32_t v);
// A script-driven update: child bindings in step, levels followed, children updated, then a burst.
void BatchInstanceUpdate(uint32_t instance, uint32_t matrix, uint32_t origin_offset, float time);
void BatchInstanceUpdateChild(uint32_t instance, uint32_t k, uint32_t matrix, float time);
// Runs one element of template through its whole life in a scratch slot; the time it ran, or the
// start time when least_life is not below its life.
float BatchSlotSimulate(uint32_t source, uint32_t matrix, uint32_t emission, uint32_t instance, float least_life);

// The per-frame update of an instance tree (depth 0 for a root). hidden: no rate emission and no
// level selection; counter: a word whose value each instance takes as its serial, or 0.
void BatchInstanceTreeUpdate(uint32_t instance, uint32_t depth, uint32_t matrix, uint32_t hidden,
                             uint32_t origin_offset, uint32_t counter, float time, float step);

}  // namespace tarn::render
