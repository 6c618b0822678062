/*
 * Carries values from vertex to pixel code by reserving register components and appending the
 * matching write and read lines to the context's text sections. Each passed value owns a component
 * list in the context; it is filled once from the shared occupancy table, then used for the writes
 * in section 3 and the read in section 7, so both sides name the same places. Done bits in
 * emitter_flags keep each block from being emitted twice, and each block starts with the node's
 * header.
 */
#include "game/render/shadergen/interpolators.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/describe_texts.h"
#include "game/types/scratch_text_pool.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<be<uint32_t>> g_describe_mode_word{"render.describe_mode_word"};

namespace {

using types::AppendText;
using types::GuestText;

constexpr uint32_t kMaxPairs = 4;

// Does no range check: component must be below 4, which UsablePairs ensures for listed pairs and
// the loop bound for positions.
char ComponentLetter(uint32_t component) { return types::DescribeTextOf(types::kTextComponentLetters)[component]; }

// The pairs of a list that the letter tables and the occupancy table can take: at most four,
// rows below 8 and components below 4. 0 for an empty list and, logged, for a damaged one.
uint32_t UsablePairs(const ComponentList& list, uint32_t address) {
  // The count is signed, so this also stops negative values before the cast below would turn them
  // into huge ones.
  if (list.count < 1) return 0;
  const uint32_t n = std::min<uint32_t>(uint32_t(list.count), kMaxPairs);
  for (uint32_t i = 0; i < n; ++i) {
    // One bad pair among those used rejects the whole list, since a partial list would move the
    // later components.
    if (list.pairs[2 * i] >= kInterpolatorRows || list.pairs[2 * i + 1] >= kRowComponents) {
      ORVIX_LOG_ERROR(types::TypesLog(), "Types: component list {:#010x} names row {} component {}; it is skipped",
                      address, list.pairs[2 * i], list.pairs[2 * i + 1]);
      return 0;
    }
  }
  if (uint32_t(list.count) > kMaxPairs) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: component list {:#010x} counts {} pairs; four are used", address,
                    int32_t(list.count));
  }
  return n;
}

uint32_t Section(uint32_t context, uint32_t k) { return SectionAddress(context, k); }

// The shape of the four once-only blocks: nothing when the done bit is set; otherwise the
// node's header, the bit, and the block's own lines, with the pool's in-use count restored.
template <typename Body>
void OnceBlock(uint32_t node, uint32_t context, uint8_t bit, Body body) {
  ShaderGenContext* c = CheckedContext(context);
  if (c == nullptr || (c->emitter_flags & bit) != 0) return;
  // Gives back the scratch texts taken by the header and the body, so body must append them to a
  // section before it returns. Without a scope the bit stays clear and a later call can try again.
  const types::ScratchScope scope;
  if (!scope.ok()) return;
  EmitNodeHeader(node, context);
  // Set before the body runs, so a nested request for the same block finds it done.
  c->emitter_flags |= bit;
  body(*c);
}

void PassedValue(uint32_t node, uint32_t context, uint8_t bit, uint32_t list_index, types::DescribeText name,
                 bool vertex_line) {
  OnceBlock(node, context, bit, [&](ShaderGenContext& c) {
    const uint32_t list = ListAddress(context, list_index);
    // A list that already has components keeps them; allocating again would use up more of the
    // table and separate this read from earlier writes.
    if (c.lists[list_index].count == 0) AllocateInterpolatorComponents(list, OccupancyAddress(context), kMaxPairs);
    if (vertex_line) {
      if (list_index == kListPassedA) AppendText<types::kTextPassedAVertex>(Section(context, 3));
      if (list_index == kListPassedC) AppendText<types::kTextPassedCVertex>(Section(context, 3));
    }
    EmitInterpolatorWrites(list, Section(context, 3), types::DescribeTextAddress(name));
    const GuestText read{FormatInterpolatorRead(list)};
    switch (list_index) {
      case kListPassedA:
        AppendText<types::kTextPassedAPixel>(Section(context, 7), read);
        break;
      case kListPassedB:
        AppendText<types::kTextPassedBPixel>(Section(context, 7), read);
        break;
      default:
        AppendText<types::kTextPassedCPixel>(Section(context, 7), read);
        break;
    }
  });
}

}  // namespace

ShaderGenContext* CheckedContext(uint32_t context) {
  // The sum is taken in 64 bits, because a record near the top of the 32-bit guest space would
  // wrap in 32 bits and pass. Ending exactly at the top is allowed.
  if (context == 0 || uint64_t(context) + sizeof(ShaderGenContext) > (uint64_t(1) << 32) ||
      !core::GuestWritable(context, sizeof(ShaderGenContext))) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: describe context {:#010x} is not a writable context record", context);
    return nullptr;
  }
  return &core::GuestRef<ShaderGenContext>(context);
}

void AllocateInterpolatorComponents(uint32_t list_address, uint32_t occupancy_address, uint32_t n) {
  if (n > kMaxPairs) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: {} interpolator components asked for; a list holds four", n);
    n = kMaxPairs;
  }
  ComponentList& list = core::GuestRef<ComponentList>(list_address);
  auto& used = core::GuestRef<uint8_t[kInterpolatorRows][kRowComponents]>(occupancy_address);
  // Clears old pairs, as n may be smaller than the previous count.
  std::fill(std::begin(list.pairs), std::end(list.pairs), uint8_t(0));
  list.count = int8_t(n);
  auto take = [&](uint32_t slot, uint32_t row, uint32_t component) {
    used[row][component] = 1;
    list.pairs[2 * slot] = uint8_t(row);
    list.pairs[2 * slot + 1] = uint8_t(component);
  };
  // First choice is the lowest row with n free components, taken in ascending order. With
  // components 0 and 1 of row 0 used, n = 2 gives (0, 2) and (0, 3), while n = 3 skips to row 1.
  // For n = 0 row 0 fits at once and nothing is marked.
  for (uint32_t row = 0; row < kInterpolatorRows; ++row) {
    if (uint32_t(std::count(used[row], used[row] + kRowComponents, 0)) < n) continue;
    uint32_t slot = 0;
    for (uint32_t component = 0; component < kRowComponents && slot < n; ++component) {
      if (used[row][component] == 0) take(slot++, row, component);
    }
    return;
  }
  // No single row has room, so the slots are scattered over the first free components. Each take
  // marks its byte, which moves the next search on. A flat index of 13 is row 3, component 1.
  for (uint32_t slot = 0; slot < n; ++slot) {
    const uint8_t* free = std::find(&used[0][0], &used[0][0] + kInterpolatorRows * kRowComponents, 0);
    const uint32_t at = uint32_t(free - &used[0][0]);
    if (at == kInterpolatorRows * kRowComponents) {
      // With the table full the slot still gets a pair in range, so UsablePairs accepts the list.
      take(slot, 0, 0);
    } else {
      take(slot, at / kRowComponents, at % kRowComponents);
    }
  }
}

void EmitInterpolatorWrites(uint32_t list_address, uint32_t section, uint32_t name) {
  const ComponentList& list = core::GuestRef<ComponentList>(list_address);
  const uint32_t n = UsablePairs(list, list_address);
  for (uint32_t i = 0; i < n; ++i) {
    // The register component comes from the pair, the value's component from its position: pair
    // (2, 1) at i = 0 stores the value's first component in row 2, component 1.
    AppendText<types::kTextInterpolatorWrite>(section, uint32_t(list.pairs[2 * i]),
                                              uint32_t(ComponentLetter(list.pairs[2 * i + 1])), GuestText{name},
                                              uint32_t(ComponentLetter(i)));
  }
}

uint32_t FormatInterpolatorRead(uint32_t list_address) {
  const uint32_t text = types::ScratchBufferNext(*types::g_scratch_text_pool_pointer);
  const ComponentList& list = core::GuestRef<ComponentList>(list_address);
  const uint32_t n = UsablePairs(list, list_address);
  // One component needs no count in its opening text, so that text is copied as it is, with its
  // terminator because the items are appended after it.
  if (n == 1) {
    const std::string_view single = types::DescribeTextOf(types::kTextGatherSingle);
    orvix::console::GuestMemcpy(text, types::DescribeTextAddress(types::kTextGatherSingle), uint32_t(single.size() + 1));
  } else {
    types::PrintText<types::kTextGatherOpen>(text, types::kScratchTextSize, n);
  }
  // The separator travels with each item: three pairs end in a comma, a comma and the closing
  // parenthesis.
  for (uint32_t i = 0; i < n; ++i) {
    AppendText<types::kTextGatherItem>(text, uint32_t(list.pairs[2 * i]), uint32_t(ComponentLetter(list.pairs[2 * i + 1])),
                                       uint32_t(i + 1 < n ? ',' : ')'));
  }
  return text;
}

void EmitNodeHeader(uint32_t node, uint32_t context) {
  const uint32_t record = types::CallSlot<uint32_t>(node, types::kSlotGetTypeRecord, context);
  // Just the header is lost; the calling block still sets its bit and emits its lines.
  if (record == 0) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: node {:#010x} has no type record; its header is left out", node);
    return;
  }
  AppendText<types::kTextHeader>(SectionAddress(context, 7), GuestText{core::GuestRef<types::TypeRecord>(record).class_name});
}

void EmitPassedValueA(uint32_t node, uint32_t context) {
  PassedValue(node, context, kOncePassedA, kListPassedA, types::kTextPassedAName, true);
}

void EmitPassedValueB(uint32_t node, uint32_t context) {
  PassedValue(node, context, kOncePassedB, kListPassedB, types::kTextPassedBName, false);
}

void EmitPassedValueC(uint32_t node, uint32_t context) {
  ShaderGenContext* c = CheckedContext(context);
  // Tested here as well as in OnceBlock, so a repeated call does not reach the varying.
  if (c == nullptr || (c->emitter_flags & kOncePassedC) != 0) return;
  // Runs first so that its lines precede those of value C in sections 3 and 7. It has its own done
  // bit and header, so a first call can put the node's header in section 7 twice.
  EmitDedicatedVarying(node, context);
  PassedValue(node, context, kOncePassedC, kListPassedC, types::kTextPassedCName, true);
}

void EmitDedicatedVarying(uint32_t node, uint32_t context) {
  // Takes nothing from the occupancy table. The vertex line gets the name of the node's output 0,
  // as output_name is used without an index offset.
  OnceBlock(node, context, kOnceVarying, [&](ShaderGenContext&) {
    AppendText<types::kTextVaryingOutput>(Section(context, 1));
    AppendText<types::kTextVaryingInput>(Section(context, 6));
    AppendText<types::kTextVaryingVertex>(Section(context, 3),
                                          GuestText{node + uint32_t(offsetof(types::TypeDescriptor, output_name))});
    AppendText<types::kTextVaryingPixel>(Section(context, 7));
  });
}

}  // namespace tarn::render
