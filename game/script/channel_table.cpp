// The channel table's initialisation, parameter blocks, channel release and collector step.
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/channel_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

namespace {

using core::GuestRef;

ChannelTable& Table(uint32_t table) { return GuestRef<ChannelTable>(table); }

// The first u16 of a value area: a free slot's run word, a vector slot's record index, a free
// vector record's next-free index.
uint16_t FirstHalf(const be<uint32_t>& word) { return uint16_t(uint32_t(word) >> 16); }
void SetFirstHalf(be<uint32_t>& word, uint16_t half) { word = (uint32_t(half) << 16) | (uint32_t(word) & 0xFFFF); }

uint16_t RunWord(const ParamSlot& slot) { return FirstHalf(slot.value[0]); }
void MakeFree(ParamSlot& slot, ParamRun state, uint16_t run_word) {
  slot.run_state = state;
  SetFirstHalf(slot.value[0], run_word);
}

// A run is its head and the interior slots behind it, up to the next run's head or a slot in use.
uint32_t RunLength(const ChannelTable& t, uint32_t head) {
  uint32_t end = head + 1;
  while (end < kParamSlotCount && t.param_slots[end].run_state == ParamRun::kInterior) ++end;
  return end - head;
}

// Whether the vector free list holds at least wanted records.
bool VectorsAvailable(const ChannelTable& t, uint32_t wanted) {
  uint16_t v = t.vector_free_head;
  for (uint32_t found = 0; found < wanted; ++found) {
    if (v >= kVectorSlotCount) return false;
    v = FirstHalf(t.vectors[v].value[0]);
  }
  return true;
}

// The first free run of at least n slots; its predecessor on the run chain in prev (kLastRun for
// none). kLastRun when no run is long enough.
uint16_t FirstFit(const ChannelTable& t, uint32_t n, uint16_t& prev) {
  prev = kLastRun;
  uint16_t f = t.free_run_head;
  for (uint32_t runs = 0; f != kLastRun && runs < kParamSlotCount; ++runs) {
    if (f >= kParamSlotCount || t.param_slots[f].run_state != ParamRun::kHead) {
      ORVIX_LOG_ERROR(ScriptLog(), "the parameter slots' free runs lead to slot {:#x}, which heads no run", f);
      return kLastRun;
    }
    if (RunLength(t, f) >= n) return f;
    prev = f;
    f = RunWord(t.param_slots[f]);
  }
  return kLastRun;
}

void SetRunLink(ChannelTable& t, uint16_t prev, uint16_t run) {
  if (prev == kLastRun) {
    t.free_run_head = run;
  } else {
    SetFirstHalf(t.param_slots[prev].value[0], run);
  }
}

void FreeBlock(ChannelTable& t, uint32_t start, uint32_t count) {
  for (uint32_t g = 0; g < count; ++g) {
    ParamSlot& slot = t.param_slots[start + g];
    if (slot.param_type == kWordParam) slot.value[0] = 0;
    if (slot.param_type == kVectorParam) {
      const uint16_t v = FirstHalf(slot.value[0]);
      if (v < kVectorSlotCount) {
        SetFirstHalf(t.vectors[v].value[0], t.vector_free_head);
        t.vector_free_head = v;
      }
    }
    MakeFree(slot, ParamRun::kInterior, kLastRun);
  }
  MakeFree(t.param_slots[start], ParamRun::kHead, t.free_run_head);
  t.free_run_head = uint16_t(start);
}

}  // namespace

uint32_t ChannelTableCreate() {
  const uint32_t table = core::NewLocked(sizeof(ChannelTable));
  if (table == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for the channel table ({} bytes)", sizeof(ChannelTable));
    return 0;
  }
  orvix::console::GuestMemset(table, 0, sizeof(ChannelTable));
  ChannelTableInit(table);
  return table;
}

void ChannelTableInit(uint32_t table) {
  ChannelTable& t = Table(table);
  for (uint32_t k = 0; k < kParamSlotCount; ++k) {
    MakeFree(t.param_slots[k], k == 0 ? ParamRun::kHead : ParamRun::kInterior, kLastRun);
  }
  t.free_run_head = 0;
  for (uint32_t k = 0; k < kVectorSlotCount; ++k) {
    SetFirstHalf(t.vectors[k].value[0], k + 1 < kVectorSlotCount ? uint16_t(k + 1) : kNoVector);
  }
  t.vector_free_head = 0;
  t.declaration_open = 0;
  t.dispatch_depth = 0;
  t.broadcast_depth = 0;
  // The levels' set words are offered to the collector: none may hold a word of an earlier world.
  for (auto& set : t.level_set) set = 0;
  orvix::console::GuestMemset(table + uint32_t(offsetof(ChannelTable, channels)), 0, sizeof(t.channels));
  for (uint32_t k = 0; k < kChannelLinkCount; ++k) {
    ChannelLink& l = t.links[k];
    l.object = 0;
    l.channel_next = k + 1 < kChannelLinkCount ? uint16_t(k + 1) : kChainEnd;
    l.entry = 255;
    l.state = 255;
  }
  t.link_free_head = 0;
}

void ChannelParamsAlloc() {
  const uint32_t table = *g_channel_table;
  if (table == 0) return;
  ChannelTable& t = Table(table);
  t.declaration_open = 0;
  const uint32_t channel = t.declaring_channel;
  const uint32_t n = t.staged_count;
  if (channel >= kChannelCount || n > kStagedTypeCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "channel {} declared with {} parameters: no parameter block", channel, n);
    return;
  }
  EventChannel& c = t.channels[channel];
  if (n == 0) {
    // An empty block holds no slot: its release has nothing to give back.
    c.block_start = kNoParamBlock;
    c.block_count = 0;
    c.channel_flags = uint8_t(c.channel_flags | ChannelFlags::kParams);
    return;
  }
  uint32_t vectors = 0;
  for (uint32_t g = 0; g < n; ++g) vectors += t.staged_types[g] == kVectorParam ? 1 : 0;
  uint16_t prev = kLastRun;
  const uint16_t f = VectorsAvailable(t, vectors) ? FirstFit(t, n, prev) : kLastRun;
  if (f == kLastRun) {
    ORVIX_LOG_ERROR(ScriptLog(), "no room for the {} parameters ({} vectors) of channel {}: no parameter block", n,
                    vectors, channel);
    return;
  }
  const uint16_t next_run = RunWord(t.param_slots[f]);
  if (n < RunLength(t, f)) {
    MakeFree(t.param_slots[f + n], ParamRun::kHead, next_run);
    SetRunLink(t, prev, uint16_t(f + n));
  } else {
    SetRunLink(t, prev, next_run);
  }
  c.block_start = f;
  c.channel_flags = uint8_t(c.channel_flags | ChannelFlags::kParams);
  c.block_count = uint8_t(n);
  for (uint32_t g = 0; g < n; ++g) {
    ParamSlot& slot = t.param_slots[f + g];
    slot.run_state = ParamRun::kInUse;
    slot.param_type = t.staged_types[g];
    if (slot.param_type == kVectorParam) {
      const uint16_t v = t.vector_free_head;
      SetFirstHalf(slot.value[0], v);
      t.vector_free_head = FirstHalf(t.vectors[v].value[0]);
    }
  }
}

void ChannelRelease(uint32_t table, uint32_t channel) {
  if (channel >= kChannelCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "release of channel {}: there are {} channels", channel, kChannelCount);
    return;
  }
  ChannelTable& t = Table(table);
  for (int32_t i = 0; i <= t.broadcast_depth && i < int32_t(kChannelLevelCount); ++i) {
    if (t.broadcast_channel[i] == channel) {
      t.release_pending[i] = 1;
      return;
    }
  }
  EventChannel& c = t.channels[channel];
  const uint8_t flags = c.channel_flags;
  c.channel_flags = 0;
  // An undeclared channel's head and block are not its own (a cleared channel names link 0 and
  // slot 0; a released one keeps the block it gave back).
  if (flags & ChannelFlags::kDeclared) {
    uint16_t h = c.link_head;
    for (uint32_t steps = 0; h < kChannelLinkCount && steps < kChannelLinkCount; ++steps) {
      const uint16_t next = t.links[h].channel_next;
      ChannelLinkFree(table, ChannelLinkAddress(table, h));
      h = next;
    }
  }
  if ((flags & ChannelFlags::kParams) && c.block_start != kNoParamBlock) {
    if (uint32_t(c.block_start) + c.block_count > kParamSlotCount || c.block_count == 0) {
      ORVIX_LOG_ERROR(ScriptLog(), "channel {}'s parameter block of {} slots at {} lies outside the pool", channel,
                      c.block_count, uint16_t(c.block_start));
      return;
    }
    FreeBlock(t, c.block_start, c.block_count);
  }
}

void GcMarkChannelTable(uint32_t table) {
  if (table < core::kGcPlainNumberLimit || !core::GcVisitObject(table)) return;
  ChannelTable& t = Table(table);
  // Every level in use, the innermost too: a dispatch compares its set with its outer levels'.
  for (int32_t k = 0; k <= t.dispatch_depth && k < int32_t(kChannelLevelCount); ++k) {
    core::GcRelocateField(t.level_set[k], 1);
  }
}

}  // namespace tarn::script
