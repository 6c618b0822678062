/*
 * Loads, copies, edits, relocates and frees a material record, whose render states, texture
 * stages, parameter lists and channels live in separate heap blocks reached through its pointer
 * fields. Loading reads a fixed header first, sizes the arrays from it, then fills them in stream
 * order. Channels are packed, one entry for each set channel flag, so MaterialChannelsSetFlags
 * keeps flags, option bits and entry count together, and the channel setters call it before they
 * look up an entry. A resize can move a block, so an address taken before it must be fetched
 * again.
 */
#include "game/render/material_record.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_storage.h"
#include "game/render/batches/material_arrays.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/device_shader_tables.h"
#include "game/render/material_param_block.h"
#include "game/render/material_pass_data.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/device_state_ids.h"
#include "game/render/device_values.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;
using scene::MaterialChannel;

namespace {

inline constexpr uint32_t kMaxChannels = 2;
inline constexpr uint32_t kConvertedStateFirst = 44;
inline constexpr uint32_t kConvertedStateCount = 85;  // states 44 to 128
// 56 - 44 = 12, so the state-56 value in the record header is converted under the same kind that
// ReadStates works out for a state-56 pair.
inline constexpr uint32_t kState56ValueKind = 12;
inline constexpr uint32_t kAddressShift = MaterialStageBits::kExtraShift;
inline constexpr uint32_t kFirstFilterShift = MaterialStageBits::kFilterFirstShift;
inline constexpr uint32_t kSecondFilterShift = MaterialStageBits::kFilterSecondShift;
inline constexpr uint32_t kRenderTextureLevel = 2;  // the sampling level of render textures
inline constexpr uint32_t kPlainTextureLevel = 1;
// The option word's texture-kind bits.
inline constexpr uint32_t kKindLevelShift = 16;
inline constexpr uint32_t kKind0LevelMask = 0x30000;
inline constexpr uint32_t kKind1LevelMask = 0xF0000;
inline constexpr uint32_t kKind2Keep = 0x20000;
inline constexpr uint32_t kKind2Cleared = 0xC0000;
inline constexpr uint32_t kKind2ClearedAlways = 0xC000;
inline constexpr uint32_t kKind2Set = 0x30000;
inline constexpr uint32_t kKind6Set = 0x400000;
inline constexpr uint32_t kChannelCount = 3;  // channel 2 has no flag bit and no entry
// The read-only zero and one of the render data that a new channel's curves hold.
inline constexpr float kChannelZero = 0.0f;
inline constexpr float kChannelOne = 1.0f;

MaterialRecord& Record(uint32_t record) { return GuestRef<MaterialRecord>(record); }

// The upper four bits of channel_info are the entry count and the bits under
// kChannelInfoState56Mask are the state-56 value. The clamp keeps loops inside two entries
// whatever the stored count says: 0x20 gives 2, and 0x70 also gives 2.
uint32_t ChannelCount(const MaterialRecord& r) { return std::min<uint32_t>(r.channel_info >> 4, kMaxChannels); }

uint32_t Binding(uint32_t sampler) { return sampler + uint32_t(offsetof(MaterialStage, slot)); }

// Writes over the curves without freeing anything, so the entry must be new memory or a channel
// whose curves were already freed. The new values are three zeros and two ones.
void InitChannel(uint32_t channel) {
  MaterialChannel& c = GuestRef<MaterialChannel>(channel);
  c.unset[0] = c.unset[1] = 0;
  c.stream_byte = c.groups = 0;
  const float values[scene::kMaterialChannelCurves] = {kChannelZero, kChannelZero, kChannelZero, kChannelOne, kChannelOne};
  for (uint32_t i = 0; i < scene::kMaterialChannelCurves; ++i) {
    // A constant curve keeps the bits of its float directly in the data word, so it needs no block
    // of its own.
    c.curves[i] = {uint8_t(math::CurveKind::kConstant), 1, 0, 0, std::bit_cast<uint32_t>(values[i])};
  }
}

// The filter code of a stored filter value.
uint8_t FilterCode(uint8_t v) {
  switch (v) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 6;
    default: return 7;
  }
}

// Takes one reference, which TextureRecordRelease gives back. A null texture is accepted and
// counts nothing.
void TextureHold(uint32_t texture) {
  if (texture == 0) return;
  orvix::be<uint16_t>& count = GuestRef<TextureRecord>(texture).ref_count;
  count = uint16_t(count + 1);
}

// A block of byte_size bytes, cleared, with room for its header whatever the size says.
uint32_t NewParamBlock(uint32_t byte_size) {
  // A size of 2 still allocates the 4 header bytes, so reading the header never runs past the
  // block.
  const uint32_t block = core::NewLockedZeroed(std::max<uint32_t>(byte_size, sizeof(ParamElementList)));
  if (block == 0) ORVIX_LOG_ERROR(core::CoreLog(), "material record: no room for a parameter block of {} bytes", byte_size);
  return block;
}

void FreeParamBlock(uint32_t record, uint8_t kind) {
  orvix::be<uint32_t>& field = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
  if (field == 0u) return;
  // The curves go first and while the field is still set, because MaterialBlockFreeCurves is given
  // the record and the kind, not the block. Clearing the field at the end makes a second call do
  // nothing.
  MaterialBlockFreeCurves(record, kind);
  core::HeapFreeLocked(field);
  field = 0;
}

void ReadStates(uint32_t record) {
  MaterialRecord& r = Record(record);
  core::LoadStream s = core::LoadStream::Open();
  // The whole run of pairs, two words for each state, must be present before the loop starts.
  // Otherwise the bindings stay as the resize left them.
  if (r.bindings == 0u || !s.Holds(r.binding_count, 2 * sizeof(uint32_t), "a material's render states")) {
    s.Commit();
    return;
  }
  const uint32_t n = r.binding_count;
  auto pair = [&r](uint32_t i) -> RenderStateBinding& {
    return GuestRef<RenderStateBinding>(r.bindings + i * uint32_t(sizeof(RenderStateBinding)));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t stored_id = s.U32(), stored_value = s.U32();
    const uint32_t state = RenderStateIdConvert(stored_id);
    // The subtraction is unsigned, so one comparison checks both ends of the range: state 50 gives
    // 6 and is converted, state 128 gives 84 and is converted, state 129 gives 85 and is not, and
    // state 40 wraps to a huge number and is not.
    const uint32_t kind = state - kConvertedStateFirst;
    pair(i) = {state, kind < kConvertedStateCount ? RenderStateValueConvert(stored_value, kind) : stored_value};
  }
  s.Commit();
  // When the header brought no state-56 value, the first state-56 pair supplies it, already
  // converted by the loop above. With the flag set, the header's value stands and the pairs do not
  // change it.
  if (!(r.flags & MaterialRecordFlags::kState56Known)) {
    for (uint32_t i = 0; i < n; ++i) {
      if (pair(i).state != kRenderState56) continue;
      r.flags = r.flags | MaterialRecordFlags::kState56Known;
      r.channel_info = uint8_t((r.channel_info & ~kChannelInfoState56Mask) | (pair(i).value & kChannelInfoState56Mask));
      break;
    }
  }
  // Brings a state-56 pair to the front by swapping, so the other pairs do not all keep their
  // stream order: [A, B, 56] becomes [56, B, A].
  for (uint32_t i = 1; i < n; ++i) {
    if (pair(i).state != kRenderState56) continue;
    std::swap(pair(0), pair(i));
    break;
  }
}

void ReadSamplers(uint32_t record) {
  const MaterialRecord& r = Record(record);
  for (uint32_t i = 0; r.stages != 0u && i < r.stage_count; ++i) {
    const uint32_t sampler = MaterialStageAddress(r.stages, i);
    // The slot's own data comes before the five stage bytes in the stream, so it must load before
    // the stream is opened here.
    TextureSlotLoad(Binding(sampler));
    core::LoadStream s = core::LoadStream::Open();
    const uint8_t unit = s.U8(), sampler_byte = s.U8(), address = s.U8(), filter1 = s.U8(), filter2 = s.U8();
    s.Commit();
    MaterialStage& m = GuestRef<MaterialStage>(sampler);
    // The stored unit is an index into the device's sampler table. One past the table falls back
    // to sampler 0, and the stage's other bytes are still stored so that the next stage reads from
    // the right place.
    if (unit < kSamplerUnitCount) {
      m.sampler = uint8_t(g_device_shader_tables->sampler_units[unit]);
    } else {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialRecordRead: sampler unit {} is past the table of {}", unit,
                      kSamplerUnitCount);
      m.sampler = 0;
    }
    m.addressing = sampler_byte;
    // The stored address value counts from one: 1 becomes 0 and 3 becomes 2 before the shift.
    m.extra = uint8_t((address - 1) << kAddressShift);
    m.filter = uint8_t((FilterCode(filter1) << kFirstFilterShift) | (FilterCode(filter2) << kSecondFilterShift));
  }
}

// With no items nothing is read, even if the header gave a size. The block then stays cleared with
// a byte size of 0, which MaterialRecordCopy treats as no list.
void ReadBlock(uint32_t record, uint8_t kind, uint8_t items, uint16_t size) {
  if (items == 0) return;
  const uint32_t block = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
  if (block == 0) {
    // Items with nowhere to go: what follows them in the stream cannot be found.
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialRecordRead: {} items of parameter block {} come without a block", items,
                    kind);
    core::LoadStream s = core::LoadStream::Open();
    s.End("a material's parameter items");
    s.Commit();
    return;
  }
  MaterialBlockRead(block, items, size, kind);
}

// Returns 0 for a channel without a flag bit, which callers take to mean that the channel has no
// entry.
uint8_t ChannelBit(uint32_t channel) {
  return channel == 0 ? MaterialRecordFlags::kChannel0 : channel == 1 ? MaterialRecordFlags::kChannel1 : 0;
}

// A slot that holds nothing and is bound to no entry.
void ResetSlot(TextureSlot& slot) {
  slot = {0, 0, 0, 0, kNoTextureSlotEntry, kTextureSlotResetByte, 0, 0};
}

// The curve becomes a constant holding value; the data of an animated one goes.
void CurveMakeConstant(uint32_t curve, float value) {
  math::CurveRecord& c = GuestRef<math::CurveRecord>(curve);
  // Data of a non-constant curve has to be freed before the data word is overwritten, since that
  // word is then reused for the float. A curve that is already constant just gets the new bits.
  if (c.kind != uint8_t(math::CurveKind::kConstant)) {
    math::CurveFreeData(curve);
    c.kind = uint8_t(math::CurveKind::kConstant);
    c.owned = 1;
    c.spare_flag = 0;
  }
  c.data = std::bit_cast<uint32_t>(value);
}

// Turns the channel off when off, else on with its group's bit set and the curves from first on
// holding values.
void ChannelSet(uint32_t record, uint32_t channel, bool off, uint8_t group, uint32_t first,
                std::initializer_list<float> values, const char* who) {
  // Channel 2 passes this test and is reported below, while 3 and above are ignored silently.
  if (channel >= kChannelCount) return;
  const uint8_t bit = ChannelBit(channel);
  if (bit == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "{}: channel {} has no entry to hold a value", who, channel);
    return;
  }
  const uint8_t flags = Record(record).flags;
  // Turning off removes the whole channel entry, including values that other groups had set in it,
  // not just the caller's group.
  if (off) {
    MaterialChannelsSetFlags(record, uint8_t(flags & ~bit));
    return;
  }
  // This must come before the entry lookup: it creates the entry if there is none and may move the
  // channel block. If the channel is already on, its curves keep their values, and only those
  // written below change.
  MaterialChannelsSetFlags(record, uint8_t(flags | bit));
  const uint32_t entry = MaterialChannelEntry(record, channel);
  if (entry == 0) return;  // no room for the channel, logged
  MaterialChannel& c = GuestRef<MaterialChannel>(entry);
  // Groups add up, so setting a single value and later pair A leaves both marked.
  c.groups = uint8_t(c.groups | group);
  uint32_t i = first;
  for (const float v : values) CurveMakeConstant(scene::MaterialChannelCurve(entry, i++), v);
}

// The channel that the bit-0x4 channel occupies.
uint32_t SecondChannelIndex(uint8_t flags) { return (flags & MaterialRecordFlags::kChannel0) ? 1 : 0; }

}  // namespace

void MaterialRecordRead(uint32_t record) {
  MaterialRecord& r = Record(record);
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t flags = s.U8();
  // Stored before MaterialChannelsSetFlags runs, because that call rewrites the two channel bits
  // in options to match the flags.
  r.options = s.U32();
  const uint8_t state_count = s.U8(), sampler_count = s.U8();
  const uint8_t items1 = s.U8(), items2 = s.U8();
  const uint16_t size1 = s.U16(), size2 = s.U16();
  // The state-56 byte is in the stream only when its flag is set. Reading it otherwise would shift
  // everything that follows by one byte.
  if (flags & MaterialRecordFlags::kState56Known) {
    const uint32_t value = RenderStateValueConvert(s.U8(), kState56ValueKind);
    r.channel_info = uint8_t((r.channel_info & ~kChannelInfoState56Mask) | (value & kChannelInfoState56Mask));
  }
  // The header is committed before the helpers below open streams of their own, so that they
  // continue right after it.
  s.Commit();
  MaterialChannelsSetFlags(record, flags & ~kMaterialRecordShown);
  MaterialBindingsResize(record, state_count);
  MaterialStagesResize(record, sampler_count);
  // The list fields are overwritten without freeing what they held, so the record must come in
  // without parameter lists. A size of 0 leaves the list absent.
  r.vertex_params = size1 != 0 ? NewParamBlock(size1) : 0;
  r.pixel_params = size2 != 0 ? NewParamBlock(size2) : 0;
  ReadStates(record);
  ReadSamplers(record);
  ReadBlock(record, kVertexParamList, items1, size1);
  ReadBlock(record, kPixelParamList, items2, size2);
  if (r.channels == 0u) return;
  // Channel data comes last in the stream, channel 0 before channel 1. With only channel 1
  // flagged, its data goes into entry 0; with both, into entry 1.
  if (flags & MaterialRecordFlags::kChannel0) scene::MaterialChannelRead(MaterialChannelAddress(r.channels, 0));
  if (flags & MaterialRecordFlags::kChannel1) {
    scene::MaterialChannelRead(MaterialChannelAddress(r.channels, SecondChannelIndex(flags)));
  }
}

// Makes the channel block hold exactly the channels named in flags, keeping the curves of those
// that stay when the count changes. Going from both channels to channel 1 alone frees entry 0,
// copies entry 1 down into it, frees entry 1 and shrinks the block to one entry.
void MaterialChannelsSetFlags(uint32_t record, uint8_t flags) {
  MaterialRecord& r = Record(record);
  const bool a = (flags & MaterialRecordFlags::kChannel0) != 0, b = (flags & MaterialRecordFlags::kChannel1) != 0;
  const uint32_t wanted = (a ? 1 : 0) + (b ? 1 : 0);
  uint32_t mf = r.options;
  mf = a ? (mf | MaterialOptionBits::kChannel0) : (mf & ~MaterialOptionBits::kChannel0);
  mf = b ? (mf | MaterialOptionBits::kChannel1) : (mf & ~MaterialOptionBits::kChannel1);
  r.options = mf;
  uint32_t current = r.channels != 0u ? ChannelCount(r) : 0;
  // Saved before r.flags is replaced, because it tells which channel a lone entry belonged to when
  // the block grows to two.
  const uint8_t previous_flags = r.flags;
  if (wanted != current) {
    // Channel 1 sits in entry 1 here and must end up in entry 0, since a lone channel is always
    // looked up there. This has to happen before the loop below frees the entries past the new
    // count.
    if (current == 2 && !a) {
      scene::MaterialChannelFree(MaterialChannelAddress(r.channels, 0));
      scene::MaterialChannelCopy(MaterialChannelAddress(r.channels, 0), MaterialChannelAddress(r.channels, 1));
    }
    for (uint32_t i = wanted; i < current; ++i) scene::MaterialChannelFree(MaterialChannelAddress(r.channels, i));
    if (wanted == 0) {
      core::HeapFreeLocked(r.channels);
      r.channels = 0;
    } else {
      const uint32_t channels = core::HeapReallocLocked(r.channels, wanted * uint32_t(sizeof(MaterialChannel)));
      if (channels == 0) {
        ORVIX_LOG_ERROR(core::CoreLog(), "MaterialChannelsSetFlags: no room for {} channels", wanted);
        if (current > wanted) current = wanted;  // the freed channels are gone all the same
        // A failed growth keeps the old count although the flags already name the new channel.
        // Going from 0 to 1, the block stays absent and MaterialChannelEntry returns 0, which is
        // how ChannelSet notices the failure.
        r.channel_info = uint8_t((current << 4) | (r.channel_info & kChannelInfoState56Mask));
        r.flags = flags;
        return;
      }
      r.channels = channels;
      // The grown part gets valid curves before the copy below or a later setter touches it.
      for (uint32_t i = current; i < wanted; ++i) InitChannel(MaterialChannelAddress(channels, i));
      if (wanted == 2 && (previous_flags & MaterialRecordFlags::kChannel1)) {
        // Channel 1 moves up; channel 0 starts as a new channel, not with channel 1's values.
        scene::MaterialChannelCopy(MaterialChannelAddress(channels, 1), MaterialChannelAddress(channels, 0));
        scene::MaterialChannelFree(MaterialChannelAddress(channels, 0));
        InitChannel(MaterialChannelAddress(channels, 0));
      }
    }
  }
  r.flags = flags;
  r.channel_info = uint8_t((wanted << 4) | (r.channel_info & kChannelInfoState56Mask));
}

void MaterialRecordClear(uint32_t record) {
  MaterialBindingsResize(record, 0);
  MaterialStagesResize(record, 0);
  FreeParamBlock(record, kVertexParamList);
  FreeParamBlock(record, kPixelParamList);
  MaterialRecord& r = Record(record);
  if (r.channels != 0u) {
    // channel_info keeps its old count after this, so code that uses the count has to test
    // channels for null first, as the functions here do.
    for (uint32_t i = 0; i < ChannelCount(r); ++i) scene::MaterialChannelFree(MaterialChannelAddress(r.channels, i));
    core::HeapFreeLocked(r.channels);
    r.channels = 0;
  }
  r.flags = 0;
}

void MaterialRecordCopy(uint32_t destination, uint32_t source) {
  // Copying a record onto itself must stop here, because the clear below would empty the source.
  if (destination == source) return;
  MaterialRecordClear(destination);
  MaterialRecord& d = Record(destination);
  const MaterialRecord& s = Record(source);
  // Creates the channel entries with default curves, to be filled at the end. The options are
  // assigned after it, so the source's word is what remains.
  MaterialChannelsSetFlags(destination, s.flags);
  d.options = uint32_t(s.options);
  d.word16 = uint32_t(s.word16);
  // The state-56 value goes with the flag that says it is there.
  d.channel_info = uint8_t((d.channel_info & ~kChannelInfoState56Mask) | (s.channel_info & kChannelInfoState56Mask));
  MaterialBindingsResize(destination, s.binding_count);
  // After the clear, a failed resize leaves the destination's pointer null, and the copy is
  // skipped.
  if (d.bindings != 0u && s.bindings != 0u) {
    orvix::console::GuestMemcpy(d.bindings, s.bindings, s.binding_count * uint32_t(sizeof(RenderStateBinding)));
  }
  MaterialStagesResize(destination, s.stage_count);
  for (uint32_t i = 0; d.stages != 0u && s.stages != 0u && i < s.stage_count; ++i) {
    const uint32_t ds = MaterialStageAddress(d.stages, i), ss = MaterialStageAddress(s.stages, i);
    // The byte copy also brings over the source slot's texture references and table index, which
    // the destination has not acquired. The slot is therefore reset before TextureSlotCopy binds
    // it, otherwise it would appear to own the source's links.
    orvix::console::GuestMemcpy(ds, ss, sizeof(MaterialStage));
    *g_texture_slot_count = *g_texture_slot_count + 1;
    GuestRef<MaterialStage>(ds).slot = {0, 0, 0, 0, kNoTextureSlotEntry, kTextureSlotResetByte, 0, 0};
    TextureSlotCopy(Binding(ds), Binding(ss));
  }
  for (uint8_t kind : {kVertexParamList, kPixelParamList}) {
    const uint32_t from = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(source, kind));
    orvix::be<uint32_t>& to = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(destination, kind));
    to = 0;
    if (from == 0 || GuestRef<ParamElementList>(from).byte_size == 0u) continue;
    const uint32_t block = NewParamBlock(GuestRef<ParamElementList>(from).byte_size);
    if (block == 0) continue;
    MaterialBlockCopy(destination, block, from);
    // The block is attached only once it has been filled. If there was no room for it, the
    // destination simply has no such list.
    to = block;
  }
  if (d.channels == 0u || s.channels == 0u) return;
  const uint32_t source_channels = ChannelCount(s);
  if ((d.flags & MaterialRecordFlags::kChannel0) && source_channels > 0) {
    scene::MaterialChannelCopy(MaterialChannelAddress(d.channels, 0), MaterialChannelAddress(s.channels, 0));
  }
  if (d.flags & MaterialRecordFlags::kChannel1) {
    const uint32_t i = SecondChannelIndex(d.flags);
    // Both counts are checked because a record whose channel allocation failed can have flags that
    // name more channels than it holds.
    if (i < source_channels && i < ChannelCount(d)) {
      scene::MaterialChannelCopy(MaterialChannelAddress(d.channels, i), MaterialChannelAddress(s.channels, i));
    }
  }
}

void GcMarkMaterialRecord(uint32_t record) {
  MaterialRecord& r = Record(record);
  core::GcRelocateField(r.bindings);
  const uint32_t samplers = core::GcRelocateField(r.stages);
  // The bindings' textures and chain links move with their blocks too.
  for (uint32_t i = 0; samplers >= core::kGcPlainNumberLimit && i < r.stage_count; ++i) {
    GcMarkTextureSlot(MaterialStageAddress(samplers, i) + uint32_t(offsetof(MaterialStage, slot)));
  }
  for (uint8_t kind : {kVertexParamList, kPixelParamList}) {
    orvix::be<uint32_t>& field = GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
    if (field == 0u) continue;
    // The field is updated first because GcRelocateMaterialBlock receives only the record and the
    // kind.
    core::GcRelocateField(field);
    GcRelocateMaterialBlock(record, kind);
  }
  if (r.channels == 0u) return;
  const uint32_t channels = core::GcRelocateField(r.channels);
  // The curves are walked only if GcVisitObject accepts the block. With two channels of five
  // curves each, that makes ten relocations.
  if (channels < core::kGcPlainNumberLimit || !core::GcVisitObject(channels)) return;
  for (uint32_t c = 0; c < ChannelCount(r); ++c) {
    for (uint32_t i = 0; i < scene::kMaterialChannelCurves; ++i) {
      math::CurveRelocate(scene::MaterialChannelCurve(MaterialChannelAddress(channels, c), i));
    }
  }
}

void MaterialStageSetTexture(uint32_t sampler, uint32_t texture) {
  const uint32_t binding = Binding(sampler);
  ObjectSlotReset(binding);
  TextureSlot& b = GuestRef<TextureSlot>(binding);
  // If the slot already holds this texture, the count stays as it is. If it names the texture
  // without holding it, one reference is taken and none released. For a different texture, the new
  // one gains a reference and the old one loses one if it was held.
  if (b.resolved != texture || b.resolved_held == 0) {
    TextureHold(texture);
    if (b.resolved != 0u && b.resolved_held != 0) TextureRecordRelease(b.resolved);
    b.resolved = texture;
  }
  // Set for a null texture too; the release above tests the pointer as well, so that case releases
  // nothing later.
  b.resolved_held = 1;
  if (b.own != 0u) {
    TextureRecordRelease(b.own);
    b.own = 0;
  }
}

// Returns the channel's entry, or 0 if it is off or has none. Channel 1 is at position 0 when
// alone and at position 1 beside channel 0. The address holds until the channel block is next
// resized.
uint32_t MaterialChannelEntry(uint32_t record, uint32_t channel) {
  const MaterialRecord& r = Record(record);
  const uint8_t bit = ChannelBit(channel);
  if (bit == 0 || !(r.flags & bit) || r.channels == 0u) return 0;
  const uint32_t position = channel == 0 ? 0 : SecondChannelIndex(r.flags);
  if (position >= ChannelCount(r)) return 0;
  return MaterialChannelAddress(r.channels, position);
}

void MaterialBindingsResize(uint32_t record, uint8_t n) {
  MaterialRecord& r = Record(record);
  const uint32_t c = r.binding_count;
  if (n == 0) {
    // The pointer goes with the block, so no walk or collector step reaches the freed array.
    if (c != 0 && r.bindings != 0u) core::HeapFreeLocked(r.bindings);
    r.bindings = 0;
    r.binding_count = 0;
    return;
  }
  const uint32_t bytes = n * uint32_t(sizeof(RenderStateBinding));
  const uint32_t bindings = c == 0 ? core::NewLocked(bytes) : core::HeapReallocLocked(r.bindings, bytes);
  // On failure the old array and its count both stay, so they still agree.
  if (bindings == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialBindingsResize: no room for {} bindings", n);
    return;
  }
  // Only the added pairs are cleared: growing from 3 to 5 clears entries 3 and 4, and shrinking
  // from 4 to 2 clears nothing.
  const uint32_t kept = std::min<uint32_t>(c, n);
  orvix::console::GuestMemset(MaterialBindingAddress(bindings, kept), 0, (n - kept) * uint32_t(sizeof(RenderStateBinding)));
  r.bindings = bindings;
  r.binding_count = n;
}

void MaterialStagesResize(uint32_t record, uint8_t n) {
  MaterialRecord& r = Record(record);
  // Without an array the old count is taken as 0, whatever stage_count says. The test below also
  // compares the stored count, so a leftover count of 3 with no array is still corrected when n is
  // 0.
  const uint32_t c = r.stages != 0u ? r.stage_count : 0;
  if (n == c && r.stage_count == c) return;
  // Dropped stages give up their textures and table links while the array is still at its old
  // address.
  for (uint32_t i = n; i < c; ++i) TextureSlotClear(MaterialStageAddress(r.stages, i) + uint32_t(offsetof(MaterialStage, slot)));
  if (n == 0) {
    if (r.stages != 0u) core::HeapFreeLocked(r.stages);
    r.stages = 0;
    r.stage_count = 0;
    return;
  }
  const uint32_t bytes = n * uint32_t(sizeof(MaterialStage));
  const uint32_t kept = std::min<uint32_t>(c, n);
  uint32_t stages = 0;
  if (c == 0) {
    stages = core::NewLocked(bytes);
  } else {
    // The slot table chains the kept slots by their address: they leave their chains for the move
    // with their links still counted (a last unlink would give the entry back) and join again at
    // the new address.
    for (uint32_t i = 0; i < kept; ++i) {
      const uint32_t slot = MaterialStageAddress(r.stages, i) + uint32_t(offsetof(MaterialStage, slot));
      const uint16_t index = GuestRef<TextureSlot>(slot).entry_index;
      // A slot that could not be detached is marked as bound to no entry, so the second loop does
      // not link it again.
      if (index != kNoTextureSlotEntry && TextureSlotTableDetach(SlotEntryAddress(index), slot) == 0) {
        GuestRef<TextureSlot>(slot).entry_index = kNoTextureSlotEntry;
      }
    }
    stages = core::HeapReallocLocked(r.stages, bytes);
    // If the reallocation failed, the old block is still in use and the kept slots rejoin their
    // chains at their old addresses.
    const uint32_t now = stages != 0 ? stages : uint32_t(r.stages);
    for (uint32_t i = 0; i < kept; ++i) {
      const uint32_t slot = MaterialStageAddress(now, i) + uint32_t(offsetof(MaterialStage, slot));
      const uint16_t index = GuestRef<TextureSlot>(slot).entry_index;
      if (index != kNoTextureSlotEntry) TextureSlotTableLink(SlotEntryAddress(index), slot, 0);
    }
  }
  if (stages == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialStagesResize: no room for {} stages", n);
    if (c > n) r.stage_count = uint8_t(n);  // the dropped stages are emptied all the same
    return;
  }
  // New stages are cleared, their slots bound to no entry.
  for (uint32_t i = c; i < n; ++i) {
    const uint32_t stage = MaterialStageAddress(stages, i);
    orvix::console::GuestMemset(stage, 0, sizeof(MaterialStage));
    ResetSlot(GuestRef<MaterialStage>(stage).slot);
  }
  r.stages = stages;
  r.stage_count = n;
}

// Reuses the stage that already serves this kind, or appends one. Only an appended stage gets its
// sampler number, its filter for a plain texture, and the kind's bits in the option word.
void MaterialSetTexture(uint32_t record, uint32_t texture, uint32_t kind, uint8_t addressing) {
  if (kind >= kMaterialTextureKindCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MaterialSetTexture: texture kind {} is past the {} kinds", kind,
                             kMaterialTextureKindCount);
    return;
  }
  const bool render_texture = texture != 0 && (GuestRef<TextureRecord>(texture).flags & TextureFlags::kRenderTexture);
  const uint32_t level = render_texture ? kRenderTextureLevel : kPlainTextureLevel;
  const uint32_t sampler = kMaterialTextureKindSamplers[kind];
  const uint8_t level_bits = uint8_t((level << MaterialStageBits::kFilterFirstShift) |
                                     (level << MaterialStageBits::kFilterSecondShift));
  if (const uint32_t stage = MaterialFindStage(record, kind); stage != 0) {
    MaterialStageSetTexture(stage, texture);
    MaterialStage& s = GuestRef<MaterialStage>(stage);
    s.addressing = addressing;
    // Both filter fields are raised to level 2 for a render texture. A plain texture leaves the
    // stage's filter as it was.
    if (level == kRenderTextureLevel) s.filter = uint8_t(level_bits | (s.filter & MaterialStageBits::kFilterKeptMask));
    return;
  }
  MaterialRecord& r = Record(record);
  const uint32_t count = r.stages != 0u ? r.stage_count : 0;
  // The count is 8 bits wide: at 255, adding one would wrap to 0 and MaterialStagesResize would
  // drop every stage.
  if (count >= 0xFF) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialSetTexture: the material has {} stages, no room for kind {}", count, kind);
    return;
  }
  MaterialStagesResize(record, uint8_t(count + 1));
  if (Record(record).stage_count != count + 1) return;  // no room, logged
  // The address is computed from the record again, because the resize may have moved the array.
  const uint32_t stage = MaterialStageAddress(Record(record).stages, count);
  MaterialStageSetTexture(stage, texture);
  MaterialStage& s = GuestRef<MaterialStage>(stage);
  s.sampler = uint8_t(sampler);
  s.addressing = addressing;
  s.filter = uint8_t(level_bits | (s.filter & MaterialStageBits::kFilterKeptMask));
  s.extra = uint8_t(s.extra & MaterialStageBits::kExtraKeptMask);
  uint32_t options = Record(record).options;
  switch (kind) {
    case 0:
      // A plain texture gives 0x10000 and a render texture 0x20000.
      options = (options & ~kKind0LevelMask) | (level << kKindLevelShift);
      break;
    case 1:
      // The level is doubled, so a plain texture gives 0x20000 and a render texture 0x40000. The
      // mask also covers kind 0's two bits, which are replaced.
      options = (options & ~kKind1LevelMask) | ((level * 2) << kKindLevelShift);
      break;
    case 2:
      // The upper bits survive only if 0x20000 was already set: 0xA4000 becomes 0xB0000, while
      // 0x40000 becomes 0x30000.
      if (!(options & kKind2Keep)) options &= ~kKind2Cleared;
      options = (options & ~kKind2ClearedAlways) | kKind2Set;
      break;
    case 6:
      options |= kKind6Set;
      break;
    default:
      break;
  }
  Record(record).options = options;
}

void MaterialSetChannelValue(uint32_t record, uint32_t channel, float value) {
  // The comparison is exact, so a tiny nonzero value keeps the channel on.
  ChannelSet(record, channel, value == kMaterialValueZero, scene::MaterialChannelGroups::kSingle,
             scene::kChannelSingleCurve, {value}, "MaterialSetChannelValue");
}

void MaterialSetChannelPairA(uint32_t record, uint32_t channel, float value1, float value2) {
  // Both values must be zero to turn the channel off: (0, 0.5) is stored as a normal pair.
  ChannelSet(record, channel, value1 == kMaterialValueZero && value2 == kMaterialValueZero,
             scene::MaterialChannelGroups::kPairA, scene::kChannelPairACurve, {value1, value2},
             "MaterialSetChannelPairA");
}

void MaterialSetChannelPairB(uint32_t record, uint32_t channel, float value1, float value2) {
  // The first value alone decides: (1, 0.5) turns the channel off and 0.5 is not stored, while
  // (0.5, 1) is stored.
  ChannelSet(record, channel, value1 == kMaterialValueOne, scene::MaterialChannelGroups::kPairB,
             scene::kChannelPairBCurve, {value1, value2}, "MaterialSetChannelPairB");
}

}  // namespace tarn::render
