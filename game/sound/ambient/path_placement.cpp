/*
 * Finds which portals a placed record can see, tests the line between two records, and dumps a
 * portal to a numbered text file. The portal search reads the region that owns the record's
 * position, filters its portals by range and then by LineQueryIsClear, and leaves the list both in
 * the caller's array and in the record's cache. The dump takes its number from one guest global
 * and its texts from another, which is filled on first use because the file routines are given
 * guest addresses.
 */
#include "game/sound/ambient/path_placement.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/streams.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kCacheWordA = 1;  // state[1] and state[2]: the words at +8 and +12
constexpr uint32_t kCacheWordB = 2;
constexpr uint32_t kDumpNameBytes = 64;

uint32_t Position(uint32_t placed) { return placed + uint32_t(offsetof(SoundPlaced, position)); }

// Clearing the field first and copying at most N - 1 characters keeps it zero-terminated; a longer
// text is cut.
template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

PathPortalDumpTexts& Texts() {
  PathPortalDumpTexts& t = *g_path_portal_dump_texts;
  if (!t.written) {
    Put(t.name_pattern, "logs\\portal%d.txt");
    Put(t.mode, "w");
    Put(t.line, "%d %d %f %f %f %f %f %f\n");
    t.written = 1;
  }
  return t;
}

// Turns a host pointer into a guest address by its offset from the block's start, so it holds only
// for fields of g_path_portal_dump_texts.
uint32_t Address(const void* field) {
  return g_path_portal_dump_texts.address() +
         uint32_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(g_path_portal_dump_texts.get()));
}

}  // namespace

bridge::PlacedGuestGlobal<PathPortalDumpTexts> g_path_portal_dump_texts{"sound.portal_dump_texts"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_path_portal_dump_number{"sound.portal_dump_number"};

void PathPlacementVisiblePortals(uint32_t placed, uint32_t out) {
  SoundPlaced& p = GuestRef<SoundPlaced>(placed);
  const uint32_t cache = placed + uint32_t(offsetof(SoundPlaced, array3));
  // Clearing either word is enough to force a new search.
  if (p.state[kCacheWordA] != 0 && p.state[kCacheWordB] != 0) {
    SoundWordArrayAssign(out, cache);
    return;
  }
  const uint32_t region = p.position.owner;
  // An owner of 0 or the portal mark is no region address and must not be dereferenced. The search
  // then adds nothing, and that result is cached too.
  if (region != 0 && region != kPathNodePortalOwner) {
    const SoundWordArray& portals = GuestRef<PathRegion>(region).portals;
    // SoundWordArrayPush takes the address of a word, so one frame word is reused to hand over
    // each portal.
    bridge::GuestStackFrame frame;
    const uint32_t word = frame.Allocate(4);
    for (uint32_t i = 0; portals.data != 0 && i < portals.count; ++i) {
      const uint32_t portal = GuestRef<be<uint32_t>>(portals.data + 4 * i);
      const PathNode& at = GuestRef<SoundPortal>(portal).placed.position;
      const float dy = float(at.y) - float(p.position.y), dx = float(at.x) - float(p.position.x);
      const float d2 = dy * dy + dx * dx;
      // The range is compared with the squared distance as it stands, so a range of 100 reaches 10
      // units. The negated form also skips a portal whose distance is not a number, and the cheap
      // test spares the line query.
      if (!(float(p.range) >= d2) || LineQueryIsClear(region, Position(placed), Position(portal)) != 1) continue;
      GuestRef<be<uint32_t>>(word) = portal;
      SoundWordArrayPush(out, word);
    }
  }
  // The whole of out is copied, including what it held on entry, so it must come in empty.
  SoundWordArrayAssign(cache, out);
  p.state[kCacheWordB] = 1;
  p.state[kCacheWordA] = 1;
}
TARN_GUEST_FUNCTION(PathPlacementVisiblePortals);

// Only a's owner picks the region; b's is not consulted.
uint32_t PathPlacementLineClear(uint32_t a, uint32_t b) {
  return LineQueryIsClear(GuestRef<SoundPlaced>(a).position.owner, Position(a), Position(b));
}

void PathPortalDumpToFile(uint32_t portal) {
  // The number advances before the file is opened, so a failed open still uses one up. Number 0
  // names logs\portal0.txt.
  const uint32_t number = *g_path_portal_dump_number;
  *g_path_portal_dump_number = number + 1;
  PathPortalDumpTexts& t = Texts();
  bridge::GuestStackFrame frame;
  const uint32_t name = frame.Allocate(kDumpNameBytes);
  orvix::console::GuestSprintf(name, kDumpNameBytes, Address(t.name_pattern), number);
  const uint32_t file = orvix::console::GuestFopen(name, Address(t.mode));
  if (file == 0) return;
  const SoundPortal& p = GuestRef<SoundPortal>(portal);
  // The arguments must follow the eight conversions of t.line in order, with value2 ahead of
  // value1. The big-endian fields are converted to host values first, as variadic arguments are
  // not converted to match the format.
  orvix::console::GuestFprintf(file, Address(t.line), uint32_t(p.home), uint32_t(p.linked), double(float(p.value2)),
                               double(float(p.value1)), double(float(p.first_end.x)), double(float(p.first_end.y)),
                               double(float(p.second_end.x)), double(float(p.second_end.y)));
  orvix::console::GuestFclose(file);
}
TARN_GUEST_FUNCTION(PathPortalDumpToFile);

}  // namespace tarn::sound
