/*
 * Runs an input as a sequence of graph operations against a started animation manager and returns
 * the first broken rule as text. AnimGraphInputRun measures the heap, starts the manager, creates
 * the playback records and calls Step until the bytes run out or something fails. The steps share
 * one Run, which remembers the nodes made, the entry slots still to be released and the records.
 * Entries and records are checked right after they are acquired or bound. At the end the records
 * are unbound and freed before the manager shuts down, and only then are the used bytes compared
 * with the first measurement.
 */
#include "tests/game/characters/fuzz/anim_graph_input.h"

#include <vector>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "tests/game/characters/fuzz/pass_weights_input.h"
#include "tests/support/guest_program.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {
namespace {

using characters::AnimEntry;
using characters::AnimPlaybackRecord;
using characters::AnimU16List;
using characters::kAnimListLimit;
using characters::kAnimNone;
using core::GuestRef;

// Reads past the end give 0 and do not advance, so a step cut off by the end of the input still
// gets all its arguments. The main loop tests empty() only between steps.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The state one script builds up. A successful acquire adds one element to bound, and a release
// removes one, so the list mirrors the references the script itself owns; references held by
// playback records are not in it.
struct Run {
  Bytes in;
  std::vector<uint16_t> made;
  std::vector<uint16_t> bound;  // slots acquired and not yet released
  std::vector<uint32_t> records;  // playback records, as characters hold them
  std::string failure;

  // Keeps the first failure. A step may go on after a check fails, and later messages could be
  // mere consequences.
  void Fail(const std::string& what) {
    if (failure.empty()) failure = what;
  }
  // Lets a release by raw slot number spare a slot that a record still counts on.
  bool HeldByRecord(uint16_t slot) const {
    for (const uint32_t record : records) {
      if (GuestRef<characters::AnimPlaybackRecord>(record).entry_slot == slot) return true;
    }
    return false;
  }
  // For example, 0x8003 with two nodes made gives 3 % 2 = 1, the second of them. With none made,
  // the same value falls back to index 0.
  uint16_t PickNode() {
    const uint16_t v = in.Word();
    if ((v & kAnimGraphSeedPickMade) != 0) return made.empty() ? 0 : made[(v & 0x7FFF) % made.size()];
    return v == kAnimGraphSeedNoNode ? kAnimNone : uint16_t(v % 1100);
  }
  // For example, 0x17 has both low bits set and gives 0x17 >> 2 = 5, the same tag that a low value
  // of 1 chooses.
  uint16_t PickTag() {
    const uint8_t b = in.Byte();
    static constexpr uint16_t kTags[] = {characters::kAnimAnyTag, 5, 6};
    return (b & 3) < 3 ? kTags[b & 3] : uint16_t(b >> 2);
  }
  // The byte 0x21 gives kind 2, variant 1. A refused creation is not recorded but is still
  // returned, so callers go on to try links with kAnimNone.
  uint16_t Node(uint8_t kind_byte) {
    const uint16_t n = characters::AnimNodeCreate(kind_byte >> 4, kind_byte & 0xF);
    if (n != kAnimNone) made.push_back(n);
    return n;
  }
  // A refused link is a normal outcome for arbitrary arguments. Only a link the manager claims to
  // have made must also be found again.
  void Link(uint16_t child, uint16_t parent, uint16_t tag, uint8_t link_byte) {
    const uint16_t l = characters::AnimLinkCreate(child, parent, link_byte, tag);
    if (l != kAnimNone && characters::AnimLinkGet(*characters::g_anim_manager, l) == 0) Fail("a made link is invalid");
  }
};

// The list argument is the byte offset of a list head inside the entry, as given by offsetof.
uint16_t ListValue(uint32_t entry, size_t list, uint32_t i) {
  return characters::AnimU16ListAt(entry + uint32_t(list), i);
}

// The entry's lists agree with each other and every child range lies inside its lists.
void CheckEntry(Run& r, uint32_t entry) {
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  const uint32_t nodes = e.node_list.count, links = e.link_list.count;
  if (nodes != e.node_list.capacity || links != e.link_list.capacity) r.Fail("entry list sizes");
  if (e.leaf_list.count != e.leaf_count || e.leaf_list.capacity != e.leaf_count) r.Fail("entry leaf list");
  for (const AnimU16List* l : {&e.first_child, &e.child_count}) {
    if (l->capacity != nodes) r.Fail("per-node list capacity");
  }
  for (const AnimU16List* l : {&e.child_links, &e.child_nodes}) {
    if (l->capacity != links) r.Fail("per-link list capacity");
  }
  // Each node's range must end within the link list, and together the counts must equal the number
  // of links. With 5 links, counts of 2, 3 and 0 pass, while 2, 2 and 0 leave a link without a
  // parent.
  uint32_t children = 0;
  for (uint32_t p = 0; p < nodes; ++p) {
    const uint32_t first = ListValue(entry, offsetof(AnimEntry, first_child), p);
    const uint32_t count = ListValue(entry, offsetof(AnimEntry, child_count), p);
    children += count;
    if (first + count > links) r.Fail("a child range passes the link list");
    // Looking up an id gives one position, so an id listed at both 1 and 4 cannot match its own
    // position in both turns of the loop.
    if (characters::FindIdIndex16(entry, ListValue(entry, offsetof(AnimEntry, node_list), p)) != p) {
      r.Fail("a node is listed twice");
    }
  }
  if (children != links) r.Fail("child counts do not add up to the links");
  for (uint32_t k = 0; k < links; ++k) {
    // These lists hold positions within the entry's own lists, not pool ids, so the bounds are the
    // entry's counts.
    if (ListValue(entry, offsetof(AnimEntry, child_nodes), k) >= nodes) r.Fail("a child position past the nodes");
    if (ListValue(entry, offsetof(AnimEntry, child_links), k) >= links) r.Fail("a link position past the links");
  }
  for (uint32_t i = 0; i < e.leaf_list.count; ++i) {
    if (ListValue(entry, offsetof(AnimEntry, leaf_list), i) >= nodes) r.Fail("a leaf position past the nodes");
  }
}

// A bound record plays its entry with one state per node, link and leaf; an unbound one is empty.
void CheckRecord(Run& r, uint32_t record, uint16_t root, uint16_t tag) {
  const AnimPlaybackRecord& p = GuestRef<AnimPlaybackRecord>(record);
  // A bind may be refused, for instance for a root that does not exist. The record then has to be
  // unbound and carry no states.
  if (p.entry_slot == characters::kNoEntrySlot) {
    if (p.node_states.count != 0 || p.link_params.count != 0 || p.leaf_states.count != 0) r.Fail("an unbound record has states");
    return;
  }
  const uint32_t entry = characters::AnimEntryAtSlot(p.entry_slot);
  if (entry == 0) {
    r.Fail("a record bound to an empty slot");
    return;
  }
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  if (e.root != root || e.filter != tag) r.Fail("a record bound to another entry");
  // The record's own binding counts as a reference, so zero would mean the entry could be freed
  // while in use.
  if (e.ref_count == 0) r.Fail("a record's entry holds no reference");
  if (p.node_states.count != e.node_list.count || p.link_params.count != e.link_list.count ||
      p.leaf_states.count != e.leaf_list.count) {
    r.Fail("a record's states do not match its entry");
  }
  CheckEntry(r, entry);
}

// Leaves every record unbound, as a character's teardown does before the manager is reset.
void UnbindRecords(Run& r) {
  // Also reached by records that were never bound, for which the call has nothing to release.
  for (const uint32_t record : r.records) characters::AnimPlaybackBind(record, kAnimNone, 0);
}

// Handed to the walk as its user pointer, because the callbacks capture nothing.
struct WalkCounts {
  uint32_t entered = 0, left = 0, links_in = 0, links_out = 0;
};

// Performs one operation. The mask leaves eight values and each has a case, so any byte is a valid
// step.
void Step(Run& r) {
  const uint32_t manager = *characters::g_anim_manager;
  const uint8_t op = r.in.Byte();
  switch (op & kAnimGraphSeedOpMask) {
    case kAnimGraphSeedNode:
      r.Node(r.in.Byte());
      break;
    case kAnimGraphSeedLink: {
      // Declarators are evaluated in order, so the child's bytes are read before the parent's.
      // Written as call arguments, the order would be left open.
      const uint16_t child = r.PickNode(), parent = r.PickNode();
      const uint16_t tag = r.PickTag();
      r.Link(child, parent, tag, r.in.Byte());
      break;
    }
    case kAnimGraphSeedFan: {
      const uint16_t parent = r.PickNode();
      const uint8_t n = r.in.Byte(), kind = r.in.Byte();
      const uint16_t tag = r.PickTag();
      // Up to 255 fresh nodes of one kind under one parent; a count of 0 adds nothing.
      for (uint32_t i = 0; i < n; ++i) r.Link(r.Node(kind), parent, tag, 0);
      break;
    }
    case kAnimGraphSeedChain: {
      // Doubling allows up to 510 links, well past the 255 nodes a walk may enter. A length byte
      // of 3 gives 6 links and asks for 7 nodes.
      const uint32_t n = 2u * r.in.Byte();
      const uint16_t tag = r.PickTag();
      uint16_t top = r.Node(0x00);
      // Builds upwards: each new node becomes the parent of the previous top. If creation is
      // refused, top becomes kAnimNone and the rest of the loop tries links with it.
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t up = r.Node(0x10);
        r.Link(top, up, tag, 0);
        top = up;
      }
      break;
    }
    case kAnimGraphSeedAcquire: {
      const uint16_t root = r.PickNode();
      if ((op & kAnimGraphSeedBindRecord) != 0) {
        // The step byte 0x2C selects acquire, has bit 3 set and gives 2 from its upper bits, so
        // record 2 is bound. The slot is not added to bound because the record owns that
        // reference.
        const uint32_t record = r.records[(op >> 4) % kAnimGraphSeedRecords];
        const uint16_t tag = r.PickTag();
        characters::AnimPlaybackBind(record, root, tag);
        CheckRecord(r, record, root, tag);
        break;
      }
      const uint16_t slot = characters::AnimEntryAcquire(root, r.PickTag());
      // A refused acquire is allowed and leaves nothing to release.
      if (slot == kAnimNone) break;
      const uint32_t entry = characters::AnimEntryAtSlot(slot);
      if (entry == 0 || GuestRef<AnimEntry>(entry).root != root) {
        r.Fail("an acquired slot holds no entry of its root");
        break;
      }
      CheckEntry(r, entry);
      r.bound.push_back(slot);
      // Binds a temporary record to the same root and filter and runs the weight stages on it. The
      // number of nodes made serves as the value pattern, so the same input repeats the same run.
      if (const std::string f = PassWeightsCheck(root, GuestRef<AnimEntry>(entry).filter, r.made.size()); !f.empty()) {
        r.Fail(f);
      }
      break;
    }
    case kAnimGraphSeedRelease: {
      const uint8_t b = r.in.Byte();
      if (r.bound.empty()) {
        // Any slot, empty or taken, but not the reference a playback record holds.
        if (!r.HeldByRecord(b)) characters::AnimEntryReleaseSlot(b);
        break;
      }
      // One reference is given up and exactly one element removed, so a slot acquired twice stays
      // listed for its other reference.
      const size_t i = b % r.bound.size();
      characters::AnimEntryReleaseSlot(r.bound[i]);
      r.bound.erase(r.bound.begin() + long(i));
      break;
    }
    case kAnimGraphSeedWalk: {
      WalkCounts c;
      const uint16_t start = r.PickNode();
      const bool whole = characters::AnimGraphWalk(
          manager, start, r.PickTag(), [](uint16_t, void* u) { ++static_cast<WalkCounts*>(u)->entered; },
          [](uint16_t, void* u) { ++static_cast<WalkCounts*>(u)->left; },
          [](uint16_t, void* u) { ++static_cast<WalkCounts*>(u)->links_in; },
          [](uint16_t, void* u) { ++static_cast<WalkCounts*>(u)->links_out; }, &c);
      // The limit holds for stopped walks too. The counts have to balance only when the walk
      // reports that it finished, since a stopped one may not leave what it entered.
      if (c.entered > kAnimListLimit) r.Fail("a walk entered more than 255 nodes");
      if (whole && (c.entered != c.left || c.links_in != c.links_out)) r.Fail("a whole walk left what it entered");
      break;
    }
    case kAnimGraphSeedReset:
      // Has to come before the reset, which frees the entries the records refer to.
      UnbindRecords(r);
      characters::AnimManagerReset(manager, r.in.Byte() & 1);
      // Node ids from before the reset must not be picked again as made nodes.
      r.made.clear();
      r.bound.clear();  // the reset freed every entry
      break;
  }
}

// Fills a block the caller allocated, so taking the measurement does not itself change the number
// of used bytes.
uint32_t UsedBytes(uint32_t summary) {
  core::HeapSummary(summary);
  return GuestRef<core::HeapSummaryRecord>(summary).used_bytes;
}

}  // namespace

std::string AnimGraphInputRun(const uint8_t* data, size_t size) {
  if (size == 0 || size > kAnimGraphSeedSizeLimit) return {};
  GuestProgram program("anim_graph_fuzz");
  // Allocated before the first measurement and kept until the last, so it counts equally in both.
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  if (summary == 0) return "no heap";
  const uint32_t used_before = UsedBytes(summary);
  characters::AnimPlaybackStartup();
  if (*characters::g_anim_manager == 0) return "no manager";
  Run r{Bytes(data, size), {}, {}, {}, {}};
  for (uint32_t i = 0; i < kAnimGraphSeedRecords; ++i) {
    const uint32_t record = core::NewLockedZeroed(sizeof(AnimPlaybackRecord));
    if (record == 0) return "no room for the playback records";
    // Slot numbers start at 0, so a zeroed record would look bound to slot 0 and its first bind
    // could release an entry it never held.
    GuestRef<AnimPlaybackRecord>(record).entry_slot = characters::kNoEntrySlot;
    r.records.push_back(record);
  }
  while (!r.in.empty() && r.failure.empty()) Step(r);
  // The order matters: unbinding needs a live manager, and the records must be gone before the
  // used bytes are compared.
  UnbindRecords(r);
  for (const uint32_t record : r.records) core::HeapFreeLocked(record);
  characters::AnimPlaybackShutdown();
  // A failure from a step is returned ahead of the heap checks, whose results might only follow
  // from it.
  if (!r.failure.empty()) return r.failure;
  if (UsedBytes(summary) != used_before) return "the manager did not give back all it took";
  if (const ::testing::AssertionResult heap = CheckHeapInvariants(); !heap) return heap.message();
  return {};
}

}  // namespace tarn::test
