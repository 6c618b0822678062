// The render side's interface duties: the element owner and the interface drawing state at
// start-up, the interface lists freed at shutdown, and the render side's global roots visited when
// the game heap's collector runs (relocated, and the objects they hold marked).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/render/device_values.h"  // g_render_mode_word
#include "game/ui/interface_lists.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRenderRootsA = 16;
inline constexpr uint32_t kRenderRootsB = 14;
inline constexpr uint32_t kRenderRootsC = 53;
// Mode words above this one visit every word of g_render_roots_b; the others one fewer.
inline constexpr uint32_t kRenderModeAllRootsB = 12;

// The fourteen code words start-up stores in the owner's table: {word index, value}.
struct OwnerCodeWord {
  uint8_t index;
  uint8_t value;
};
inline constexpr OwnerCodeWord kOwnerCodeWords[] = {{0, 38},  {1, 40},  {2, 37},  {3, 39},  {4, 51},
                                                    {5, 52},  {8, 47},  {9, 48},  {10, 49}, {11, 50},
                                                    {12, 53}, {13, 54}, {14, 56}, {15, 55}};

struct RenderRootsA {
  orvix::be<uint32_t> words[kRenderRootsA];
};
struct RenderRootsB {
  orvix::be<uint32_t> words[kRenderRootsB];
};
struct RenderRootsC {
  orvix::be<uint32_t> words[kRenderRootsC];
};

// A pair of the root object's pair array: an object and a pointer.
struct RenderRootPair {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> word4;
  orvix::be<uint32_t> pointer;
  orvix::be<uint32_t> word12;
};
static_assert(sizeof(RenderRootPair) == 16);

inline constexpr uint32_t kRootObjectWords = 14;
// The fields of the object behind g_render_root_object that are roots.
struct RenderRootObject {
  uint8_t unknown0[64];
  orvix::be<uint32_t> definition;  // a class-definition object
  orvix::be<uint32_t> pointer;
  core::ShortArray pairs;     // of RenderRootPair
  core::ShortArray pointers;  // of 4-byte pointers
  orvix::be<uint32_t> objects[kRootObjectWords];
};
static_assert(offsetof(RenderRootObject, definition) == 64 && offsetof(RenderRootObject, pairs) == 72);
static_assert(offsetof(RenderRootObject, pointers) == 80 && offsetof(RenderRootObject, objects) == 88);
static_assert(sizeof(RenderRootObject) == 144);

extern bridge::PlacedGuestGlobal<core::ShortArray> g_interface_record_list;  // of 16-byte records
extern bridge::PlacedGuestGlobal<ui::InterfaceList> g_texture_binding_list;  // {owner, texture record}
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_root_object;
extern bridge::PlacedGuestGlobal<RenderRootsA> g_render_roots_a;
extern bridge::PlacedGuestGlobal<RenderRootsB> g_render_roots_b;
extern bridge::PlacedGuestGlobal<RenderRootsC> g_render_roots_c;

// An 8-byte texture binding entry.
struct TextureBindingEntry {
  orvix::be<uint32_t> owner;
  orvix::be<uint32_t> texture;
};
static_assert(sizeof(TextureBindingEntry) == 8);
// The address of a new entry at the end of the texture binding list (contents not set); the list
// doubles when full (from 0 to the one entry needed). 0 when the heap cannot grow it.
uint32_t TextureBindingAppend();

void InterfaceOwnerStartup();
void InterfaceListsFree();
void GcRelocateInterfaceRoots();
void GcRelocateRenderRoots();
void GcMarkRenderRootObject(uint32_t object);
void GcMarkPairArray(uint32_t array);

}  // namespace tarn::render
