// Merged chain lists written by hand: chains of runs of pieces in the game heap, read back as
// host values, connections with flags, and the set of heap blocks in use (to see that a routine
// leaves none behind).
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "game/areas/area_connections.h"
#include "game/areas/merge_records.h"
#include "game/core/heap_block.h"
#include "tests/game/areas/linked_area_support.h"
#include "tests/support/heap_walker.h"

namespace tarn::areas::test {

struct PieceLayout {
  uint32_t area;
  uint16_t first, last;
  math::Vec3 first_ray{0, 0, 0}, last_ray{0, 0, 0};
};
struct RunLayout {
  uint32_t connection;
  std::vector<PieceLayout> pieces;
  uint8_t side = 1;
};

// A run read back: its connection and its pieces' (area, first, last).
struct RunSeen {
  uint32_t connection;
  std::vector<uint32_t> firsts;  // the pieces' first vertices, in order
  bool operator==(const RunSeen&) const = default;
};

class MergeChainTest : public LinkedAreaTest {
 protected:
  uint32_t NewList() { return NewZeroed(sizeof(AreaVector)); }
  uint32_t ChainAddress(uint32_t list, uint32_t k) {
    return At<AreaVector>(list).data + k * uint32_t(sizeof(OutlineChain));
  }
  // Appends a chain of the runs to a vector of OutlineChains.
  void AddChain(uint32_t list, const std::vector<RunLayout>& runs, uint32_t contour = 0) {
    const uint32_t slot = AreaVectorEmplace(list, sizeof(OutlineChain));
    ASSERT_NE(slot, 0u);
    At<OutlineChain>(slot) = {{0, 0, 0}, contour};
    const uint32_t run_vector = slot + uint32_t(offsetof(OutlineChain, runs));
    for (const RunLayout& r : runs) {
      const uint32_t run = AreaVectorEmplace(run_vector, sizeof(PieceRun));
      ASSERT_NE(run, 0u);
      At<PieceRun>(run) = {r.side, {0, 0, 0}, r.connection, {0, 0, 0}};
      for (const PieceLayout& p : r.pieces) {
        const uint32_t piece = AreaVectorEmplace(run + uint32_t(offsetof(PieceRun, pieces)), sizeof(OutlinePiece));
        ASSERT_NE(piece, 0u);
        At<OutlinePiece>(piece) = {p.area, p.first, p.last, p.first_ray, p.last_ray};
      }
    }
  }
  // An entry of a merge area list holding the chains.
  uint32_t NewEntry(uint32_t area) {
    const uint32_t entry = NewZeroed(sizeof(MergeAreaEntry));
    At<MergeAreaEntry>(entry).area = area;
    return entry;
  }
  uint32_t EntryChains(uint32_t entry) { return entry + uint32_t(offsetof(MergeAreaEntry, chains)); }

  uint32_t Count(uint32_t list) { return At<AreaVector>(list).count; }
  const OutlineChain& Chain(uint32_t list, uint32_t k) { return At<OutlineChain>(ChainAddress(list, k)); }
  std::vector<RunSeen> Runs(uint32_t list, uint32_t k) {
    std::vector<RunSeen> seen;
    const AreaVector& runs = Chain(list, k).runs;
    for (uint32_t i = 0; i < runs.count; ++i) {
      const PieceRun& r = At<PieceRun>(runs.data + i * uint32_t(sizeof(PieceRun)));
      RunSeen s{r.connection, {}};
      for (uint32_t p = 0; p < r.pieces.count; ++p) {
        s.firsts.push_back(At<OutlinePiece>(r.pieces.data + p * uint32_t(sizeof(OutlinePiece))).first);
      }
      seen.push_back(s);
    }
    return seen;
  }

  // A bare connection with the flags (its other fields 0).
  uint32_t NewConnection(uint16_t flags = ConnectionBits::kStandsForPassage) {
    const uint32_t c = NewZeroed(sizeof(AreaConnection));
    At<AreaConnection>(c).flags = flags;
    return c;
  }

  // The payloads of the heap blocks in use.
  std::set<uint32_t> LiveBlocks() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::set<uint32_t> live;
    for (const tarn::test::WalkedBlock& b : walk.blocks) {
      if (b.in_use && !b.fast) live.insert(b.address + core::kHeapPayloadOffset);
    }
    return live;
  }
};

}  // namespace tarn::areas::test
