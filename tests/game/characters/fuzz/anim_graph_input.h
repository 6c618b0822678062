// Any bytes as a script's run of graph building on a started animation manager: each step's first
// byte chooses the operation (low three bits), then its arguments follow:
//   node:    one byte, kind in the high nibble and variant in the low one
//   link:    child (two bytes), parent (two bytes), tag (one byte), link byte
//   fan:     parent (two bytes), child count, child kind byte, tag (one byte)
//   chain:   length (one byte, doubled), tag (one byte)
//   acquire: root (two bytes), tag (one byte): an entry bound as a playback record binds one;
//            with bit 3 of the step's byte set, playback record (bits 4-5) is bound to it instead
//   release: one byte choosing a bound slot (or naming any slot when none is bound)
//   walk:    start (two bytes), tag (one byte)
//   reset:   one byte, bit 0 the rebuild flag
// A node (two little-endian bytes): bit 15 set picks one of the nodes made so far, 0x7FFF is
// none, any other value names that pool index (past the pool too). A tag byte: bits 0-1 choose
// 0xFFFF, 5, 6 or bits 2-7. Every walk ends, every entry built is consistent, a bound playback
// record has one state per node, link and leaf of its entry, and after shutdown the heap's
// invariants hold and everything the manager and the records took is given back. Every entry
// acquired also goes through the playback pass's two weight stages (pass_weights_input.h). An empty result
// means all held; otherwise it says what did not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kAnimGraphSeedSizeLimit = 1u << 12;

enum AnimGraphSeedOp : uint8_t {
  kAnimGraphSeedNode,
  kAnimGraphSeedLink,
  kAnimGraphSeedFan,
  kAnimGraphSeedChain,
  kAnimGraphSeedAcquire,
  kAnimGraphSeedRelease,
  kAnimGraphSeedWalk,
  kAnimGraphSeedReset,
};
inline constexpr uint8_t kAnimGraphSeedOpMask = 7;
inline constexpr uint8_t kAnimGraphSeedBindRecord = 0x08;
inline constexpr uint32_t kAnimGraphSeedRecords = 4;
inline constexpr uint16_t kAnimGraphSeedPickMade = 0x8000;
inline constexpr uint16_t kAnimGraphSeedNoNode = 0x7FFF;

std::string AnimGraphInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
