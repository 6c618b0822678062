/*
 * Writes the input out as a companion file, attaches sections of it to a map by name, checks the
 * map's tree, then detaches by the same names with a check after each one. The tree check walks
 * the nodes in key order, gathers their key and value pairs and stops at the first fault. The heap
 * byte count is zeroed before the map is made, so what it shows once the map and its sentinel are
 * freed was left behind by the run.
 */
#include "tests/game/sound/fuzz/sound_companion_input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_companion_file.h"
#include "game/sound/manager/sound_companion_map.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace tarn::test {
namespace {

using core::GuestRef;
using sound::SoundCompanionMap;
using sound::SoundCompanionNode;

constexpr uint32_t kDepthLimit = 128;  // far above any balanced tree the heap can hold
constexpr size_t kNamesFromFile = 6;
constexpr size_t kNameLimit = 80;

// Walks one tree, with fault doubling as the stop signal: once it is set, the pending Walk calls
// return without looking at further nodes. pairs belongs to the caller and keeps what was gathered
// up to the fault.
struct Checker {
  uint32_t sentinel;
  std::vector<std::pair<uint32_t, uint32_t>>& pairs;
  std::string fault;

  // Also used on the sentinel, whose level was found to be 0 before the walk starts, so an absent
  // child counts as level 0.
  int32_t Level(uint32_t node) const { return GuestRef<SoundCompanionNode>(node).level; }

  void Walk(uint32_t node, uint32_t depth) {
    if (!fault.empty() || node == sentinel) return;
    if (node == 0 || depth > kDepthLimit) {
      fault = node == 0 ? "a null link" : "the tree is deeper than a balanced one can be";
      return;
    }
    const SoundCompanionNode& n = GuestRef<SoundCompanionNode>(node);
    const int32_t level = n.level;
    const uint32_t left = n.left, right = n.right;
    // The first test that fails names the fault. A left child must be exactly one level down,
    // while a right child may share its parent's level.
    if (n.weight != 1u || n.class_table != sound::g_sound_base_data_class.address()) fault = "a node's words changed";
    else if (left == sentinel && right == sentinel && level != 1) fault = "a leaf above level 1";
    else if (left != sentinel && Level(left) != level - 1) fault = "a left child not one level down";
    else if (right != sentinel && Level(right) != level && Level(right) != level - 1) fault = "a right child off level";
    else if (right != sentinel && Level(GuestRef<SoundCompanionNode>(right).right) >= level) {
      // Two right links in a row must drop a level: nodes at levels 2, 2 and 1 pass, 2, 2 and 2 do
      // not.
      fault = "a right grandchild at its grandparent's level";
    } else if (level > 1 && (left == sentinel || right == sentinel)) {
      fault = "a node above level 1 without two children";
    }
    if (!fault.empty()) return;
    Walk(left, depth + 1);
    if (!fault.empty()) return;
    // The left subtree is done here, so the last pair holds the largest key so far. Equality is a
    // fault too, which catches a repeated key.
    if (!pairs.empty() && pairs.back().first >= uint32_t(n.key)) {
      fault = "keys out of order or repeated";
      return;
    }
    pairs.emplace_back(n.key, n.value);
    Walk(right, depth + 1);
  }
};

uint32_t GuestBytes(const void* data, size_t size) {
  // The extra byte holds the terminating zero, so an empty name still gets a block with an
  // address.
  const uint32_t at = orvix::console::GuestMalloc(uint32_t(size + 1));
  if (at != 0) {
    if (size != 0) std::memcpy(orvix::memory::Memory::active()->At<uint8_t>(at), data, size);
    GuestRef<uint8_t>(at + uint32_t(size)) = 0;
  }
  return at;
}

// The names of the first directory entries, read as far as the bytes go.
std::vector<std::string> FileNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  // Entries are taken from byte 8 on, each a big-endian 16-bit length, the name and eight bytes
  // that are skipped. A name of 4 bytes in the first entry lies at 10 to 13 and the next entry
  // starts at 22.
  size_t at = 8;
  while (names.size() < kNamesFromFile && at + 2 <= size) {
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    const size_t take = std::min({length, kNameLimit, size - at});
    names.emplace_back(reinterpret_cast<const char*>(data + at), take);
    if (length > size - at) break;
    // The step uses the full length and not the shortened copy, so a name over 80 bytes does not
    // put the following entries out of place.
    at += length + 8;
  }
  return names;
}

}  // namespace

std::string SoundCompanionMapCheck(uint32_t map, std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  pairs.clear();
  const SoundCompanionMap& m = GuestRef<SoundCompanionMap>(map);
  const uint32_t sentinel = m.sentinel;
  if (sentinel == 0) return m.root == 0u ? "" : "a root without a sentinel";
  const SoundCompanionNode& s = GuestRef<SoundCompanionNode>(sentinel);
  if (s.level != 0 || s.left != sentinel || s.right != sentinel || s.key != sound::kSoundCompanionNoKey ||
      s.value != sound::kSoundCompanionNoKey || s.weight != 1u) {
    return "the sentinel changed";
  }
  Checker c{sentinel, pairs, {}};
  c.Walk(m.root, 0);
  return c.fault;
}

std::string SoundCompanionInputRun(const uint8_t* data, size_t size) {
  if (size > kSoundCompanionInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_companion_fuzz");
  folder.Write("sound/companion.CM4", std::vector<uint8_t>(data, data + size));
  *sound::g_sound_heap_bytes = 0;
  const std::string path_text = "game:\\sound\\companion.CM4";
  const uint32_t path = GuestBytes(path_text.c_str(), path_text.size());
  std::vector<std::string> names = {"bank", "BANK", "", std::string(47, 'n'), std::string(48, 'n')};
  for (std::string& n : FileNames(data, size)) names.push_back(std::move(n));
  std::vector<uint32_t> guest_names;
  for (const std::string& n : names) guest_names.push_back(GuestBytes(n.c_str(), n.size()));
  if (path == 0 || std::find(guest_names.begin(), guest_names.end(), 0u) != guest_names.end()) return "no guest memory";
  const uint32_t map = sound::SoundHeapAlloc(sizeof(SoundCompanionMap));
  if (map == 0) return "no engine heap";
  sound::SoundCompanionMapInit(map);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::string failure;
  std::vector<uint32_t> attached;
  // All names attach before the first one detaches, and the file may repeat a name, so each answer
  // is kept to be compared with the detach at the same position.
  for (uint32_t name : guest_names) attached.push_back(sound::SoundCompanionMapAttach(map, name, path));
  failure = SoundCompanionMapCheck(map, pairs);
  for (size_t i = 0; failure.empty() && i < guest_names.size(); ++i) {
    if (sound::SoundCompanionMapDetach(map, guest_names[i], path) != attached[i]) {
      failure = "a section that attached did not detach, or the other way round";
    } else {
      failure = SoundCompanionMapCheck(map, pairs);
    }
  }
  if (failure.empty() && !pairs.empty()) failure = "the detaches left keys in the map";
  sound::SoundCompanionMapEraseAll(map);
  const SoundCompanionMap& m = GuestRef<SoundCompanionMap>(map);
  // The sentinel is freed separately after the erase, and before the map, because its address is
  // stored in the map.
  sound::SoundHeapFree(m.sentinel);
  sound::SoundHeapFree(map);
  if (failure.empty() && *sound::g_sound_heap_bytes != 0u) {
    failure = "the engine heap holds " + std::to_string(uint32_t(*sound::g_sound_heap_bytes)) + " bytes after the run";
  }
  return failure;
}

}  // namespace tarn::test
