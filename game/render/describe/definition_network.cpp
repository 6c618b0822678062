/*
 * Builds a temporary graph of typed objects around one definition record, generates two pairs of
 * vertex and pixel shader source from it and deletes the graph again. DefinitionNetworkBuild first
 * checks the addresses and the link count; Network then creates the objects and joins them to each
 * other and to the record's words, and object 1 goes to the generator as the root. Between the two
 * generations only two inputs change. Once creation has begun, each way out goes through Delete.
 */
#include "game/render/describe/definition_network.h"

#include "game/types/definition_records.h"

#include <array>

#include "game/core/guest_ref.h"
#include "game/render/shadergen/shader_source.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "orvix/log.h"

namespace tarn::render {
namespace {

using orvix::be;

// The sixteen objects by creation order (N1 to N16), and the optional one.
constexpr std::array<uint32_t, 16> kNetworkTypes = {1, 23, 25, 25, 13, 12, 2, 2, 15, 14, 17, 18, 25, 25, 23, 23};
constexpr uint32_t kExtraType = 63;
// The deletion order after the optional object, as node numbers.
constexpr std::array<uint32_t, 16> kDeleteOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 11, 12};

// Word offsets of the record.
constexpr uint32_t kTripleA = 0, kTripleB = 20, kTripleC = 40, kTripleD = 60, kTripleE = 80, kTripleF = 100,
                   kTripleG = 120, kTripleH = 140, kTripleExtra = 200, kTripleRoot = 220, kPairWord = 240,
                   kPairSelector = 248;

// The sum is done in 64 bits so that it cannot wrap: 0xFFFFFFF8 with size 8 ends exactly at the
// limit and goes on to the second test, while size 12 is refused.
bool Readable(uint32_t address, uint32_t size) {
  return uint64_t(address) + size <= (uint64_t(1) << 32) && core::GuestReadable(address, size);
}

class Network {
 public:
  explicit Network(uint32_t record) : record_(record) {}

  uint32_t Word(uint32_t offset) const { return core::GuestRef<be<uint32_t>>(record_ + offset); }
  // Numbers run from 1 to 16. Entries start as 0, which is how Delete can tell objects that were
  // never made.
  uint32_t& N(uint32_t k) { return nodes_[k - 1]; }

  void Join(uint32_t k, uint32_t index, uint32_t a, uint32_t b, uint32_t c) {
    types::CallSlot<uint32_t>(N(k), types::kSlotConnectInput, index, a, b, c);
  }
  void JoinNode(uint32_t k, uint32_t index, uint32_t source, uint32_t b = 0) { Join(k, index, N(source), b, 0); }
  // A triple at t joins as (word t, word t + 8, word t + 4).
  void JoinTriple(uint32_t k, uint32_t index, uint32_t t) { Join(k, index, Word(t), Word(t + 8), Word(t + 4)); }

  // Stops at the first object that cannot be made and leaves the later entries 0; the caller then
  // has to call Delete for those already created.
  bool Create() {
    for (uint32_t k = 1; k <= kNetworkTypes.size(); ++k) {
      N(k) = types::CreateObjectByType(0, kNetworkTypes[k - 1]);
      if (N(k) == 0) return false;
    }
    return true;
  }

  // Object 1 takes 3, which takes 2 and 4; the branch through 13 leads into 2 and the one through
  // 14 into 4. Objects 15 and 16 take 11 here, while 12 stays unjoined until the second
  // generation.
  void JoinAll() {
    JoinNode(1, 0, 3);
    if (Word(kTripleRoot) != 0) JoinTriple(1, 1, kTripleRoot);
    JoinNode(3, 0, 2);
    JoinNode(3, 1, 4);
    JoinNode(15, 0, 10);
    JoinNode(15, 1, 11, 1);
    JoinNode(16, 0, 9);
    JoinNode(16, 1, 11, 1);
    JoinNode(13, 0, 15);
    JoinNode(13, 1, 6);
    JoinNode(14, 0, 16);
    JoinNode(14, 1, 5);
    JoinTriple(10, 0, kTripleA);
    JoinTriple(11, 2, kTripleA);
    JoinTriple(10, 1, kTripleD);
    JoinTriple(9, 0, kTripleB);
    JoinTriple(9, 1, kTripleG);
    JoinTriple(9, 2, kTripleH);
    JoinTriple(2, 1, kTripleC);
    JoinTriple(4, 0, kTripleF);
    JoinTriple(5, 0, kTripleB);
    // Without triple B, object 14 and its branch stay cut off from the root, since 4 is the only
    // object that takes 14.
    if (Word(kTripleB) != 0) JoinNode(4, 1, 14);
    JoinTriple(5, 1, kTripleG);
    JoinTriple(5, 2, kTripleH);
    JoinTriple(6, 0, kTripleA);
    // With no triple A, object 2 takes the first word of triple E directly in place of object 13.
    if (Word(kTripleA) != 0) {
      JoinNode(2, 0, 13);
    } else {
      Join(2, 0, Word(kTripleE), 0, 0);
    }
    Join(6, 1, Word(kPairWord), Word(kPairSelector), 0);
    JoinTriple(6, 2, kTripleD);
    JoinTriple(6, 3, kTripleE);
  }

  // Deletes the optional object, then the sixteen in their order; those never made are skipped.
  // Object 1's inputs own their sources, and they are the other objects and the material's own
  // nodes: every input is let go first, so each object is deleted once and the material's stay.
  void Delete(NetworkWorkBlock& block) {
    std::array<uint32_t, kNetworkTypes.size() + 1> order{};
    order[0] = block.extra_node;
    for (size_t i = 0; i < kDeleteOrder.size(); ++i) order[i + 1] = N(kDeleteOrder[i]);
    // The word would name a freed object after this call.
    block.extra_node = 0u;
    types::DeleteUnlinked(order);
  }

 private:
  uint32_t record_;
  std::array<uint32_t, 16> nodes_{};
};

}  // namespace

uint32_t DefinitionNetworkBuild(uint32_t source, uint32_t block_address, uint32_t w5, uint32_t w6, uint32_t w7,
                                uint32_t w8, uint32_t w9) {
  if (!Readable(source, 8) || !Readable(block_address, sizeof(NetworkWorkBlock))) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Definition network: source {:#010x} or work block {:#010x} is not readable",
                    source, block_address);
    return 0;
  }
  const uint32_t holder = core::GuestRef<be<uint32_t>>(source + 4);
  const uint32_t record = Readable(holder, 16) ? uint32_t(core::GuestRef<be<uint32_t>>(holder + 12)) : 0;
  if (!Readable(record, kNetworkRecordBytes)) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Definition network: source {:#010x} names no readable definition record",
                    source);
    return 0;
  }
  // The record is the holder's input links: words past its links are not sources to join.
  const uint32_t links = core::GuestRef<types::TypeDescriptor>(holder).input_count;
  // The division drops a last link that is read only in part; the added one counts it.
  if (links < kNetworkRecordBytes / uint32_t(sizeof(types::DefinitionInput)) + 1) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Definition network: the holder of source {:#010x} has {} links, not the {} read",
                    source, links, kNetworkRecordBytes / uint32_t(sizeof(types::DefinitionInput)) + 1);
    return 0;
  }
  NetworkWorkBlock& block = core::GuestRef<NetworkWorkBlock>(block_address);
  Network n(record);
  // Cleared before Create, because Delete reads this word and would otherwise take an old value
  // for an object to free.
  block.extra_node = 0u;
  if (!n.Create()) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Definition network: no room for its objects; nothing is processed");
    n.Delete(block);
    return 0;
  }
  n.JoinAll();
  if (n.Word(kTripleExtra) != 0) {
    const uint32_t extra = types::CreateObjectByType(0, kExtraType);
    if (extra == 0) {
      ORVIX_LOG_ERROR(types::TypesLog(), "Definition network: no room for its optional object; nothing is processed");
      n.Delete(block);
      return 0;
    }
    // Stored in the block before it is joined, since Delete finds the optional object only there.
    block.extra_node = extra;
    types::CallSlot<uint32_t>(extra, types::kSlotConnectInput, 0u, n.Word(kTripleExtra), n.Word(kTripleExtra + 8),
                              n.Word(kTripleExtra + 4));
  }
  const uint32_t extra = block.extra_node;
  const uint8_t first = ShaderSourceGenerate(
      source, w6, n.N(1), w5, block_address + uint32_t(offsetof(NetworkWorkBlock, vertex_first)),
      block_address + uint32_t(offsetof(NetworkWorkBlock, pixel_first)), w7, w8, extra, w9);
  // Joining the same inputs again puts object 12 in the place of 11 under 15 and 16; the rest of
  // the graph is reused as it stands for the second pair.
  n.JoinNode(15, 1, 12, 1);
  n.JoinNode(16, 1, 12, 1);
  const uint8_t second = ShaderSourceGenerate(
      source, w6, n.N(1), w5, block_address + uint32_t(offsetof(NetworkWorkBlock, vertex_second)),
      block_address + uint32_t(offsetof(NetworkWorkBlock, pixel_second)), w7, w8, extra, w9);
  n.Delete(block);
  // The second generation runs even if the first fails; 1 means that both succeeded.
  return first != 0 && second != 0 ? 1 : 0;
}

}  // namespace tarn::render
