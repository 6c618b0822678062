// Blocks of the world loaders' entries as the archive stores them (little-endian), for the data
// archive writer: the header, the entry vector, the object list and the section.
//   tools::WorldBlock b = tools::WorldHeaderBlock({.section = 0x10, .groups = {0x20, 0x21}});
//   writer.Add(0x8A047D87, tools::kWorldHeaderType, b.ids, b.bytes);
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

inline constexpr uint16_t kWorldHeaderType = 0x5DF2;
inline constexpr uint16_t kWorldObjectListType = 0x1DEC;
inline constexpr uint16_t kWorldEntryVectorType = 0x5C2C;
inline constexpr uint16_t kWorldSectionType = 0x5DE3;
inline constexpr uint32_t kNoWorldBlockId = 0xFFFFFFFF;
inline constexpr uint16_t kWorldGameObjectTag = 7215;
inline constexpr uint16_t kWorldGroupsExcluded = 0x8000;

struct WorldBlock {
  std::vector<uint32_t> ids;
  std::vector<uint8_t> bytes;
};

struct WorldHeaderDesc {
  uint32_t first = kNoWorldBlockId;   // acquired with the world as its argument
  uint32_t linked = kNoWorldBlockId;  // its object kept in the world
  uint32_t third = kNoWorldBlockId;   // acquired with the world as its argument
  std::vector<uint32_t> worlds{};     // acquired top-level worlds
  std::vector<uint32_t> groups{};
  bool groups_excluded = false;       // the group count's bit 15 (the groups' ids are written all the same)
  std::vector<uint32_t> skipped{};
  std::vector<uint32_t> chain{};
  uint32_t last = kNoWorldBlockId;
};
WorldBlock WorldHeaderBlock(const WorldHeaderDesc& d);

// The entry vector: its ids only.
WorldBlock WorldEntryVectorBlock(const std::vector<uint32_t>& ids);

struct WorldObjectEntry {
  uint32_t id = kNoWorldBlockId;
  uint16_t tag = kWorldGameObjectTag;
};
// The object list: eight leading bytes, one tag per entry, and padding to the size from which the
// loader takes the entry count (8 bytes per entry and 8 more).
WorldBlock WorldObjectListBlock(const std::vector<WorldObjectEntry>& entries);

struct WorldValuePair {
  uint32_t id = kNoWorldBlockId;
  float value = 0.0f;
};
struct WorldSectionDesc {
  uint8_t word[4] = {};  // kept in the stream's byte order
  std::vector<WorldValuePair> pairs;  // at most 255
  uint32_t section_id = kNoWorldBlockId;
  struct Pair {
    uint8_t word[4] = {};
    uint32_t id = kNoWorldBlockId;
  } texture_pairs[8];
};
WorldBlock WorldSectionBlock(const WorldSectionDesc& d);

}  // namespace tarn::tools
