/*
 * Turns script calls into material commands. Most natives pack their arguments into 32-bit words
 * and hand them to Post, which checks the object, lays the words out in a guest stack record and
 * queues them. Alpha and layer textures also change guest records directly, next to the queued
 * command. Cloning queues nothing: it checks the memory the copy will touch and calls
 * MaterialSetClone.
 */
#include "game/natives/object_command_natives.h"

#include <bit>
#include <initializer_list>
#include <iterator>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/world_colour_record_natives.h"
#include "game/objects/frame_arena.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_set.h"
#include "game/render/render_layer_table.h"
#include "game/render/resources/texture.h"

namespace tarn::natives {
namespace {

using objects::MaterialCommandData;
using objects::MaterialCommandFlags;
using objects::MaterialCommandKind;

// Title float: the alpha below which the object counts as translucent.
inline constexpr bridge::GuestGlobal<orvix::be<float>> kTranslucentAlpha{0x8209AFB4};
inline constexpr uint32_t kTextureFlagShift = 31;
inline constexpr uint8_t kNoSubByte = 0;

// Keeps the bit pattern and does not convert the number: 1.0 becomes 0x3F800000, not 1.
uint32_t FloatWord(float v) { return std::bit_cast<uint32_t>(v); }

// A word that names no engine object in guest memory takes no command (0 is posted as it is).
bool EngineObjectWritable(uint32_t object) { return object == 0 || GuestWritable(object, sizeof(render::MaterialSet)); }

// Posts kind with the words given (a 16-byte payload is always whole); false when dropped.
bool Post(uint32_t object, uint8_t kind, uint8_t flags, std::initializer_list<uint32_t> words) {
  // Object 0 gets past this check, so callers that touch the object themselves must test for 0 as
  // well.
  if (!EngineObjectWritable(object)) return false;
  bridge::GuestStackFrame frame;
  auto data = frame.Local<MaterialCommandData>();
  *data = {};
  uint32_t n = 0;
  // There is no bound check here; the payload holds four words, and a caller must not list more.
  for (const uint32_t w : words) data->words[n++] = w;
  // Posts only the bytes in use: two words give a size of 8, while the rest of the payload stays
  // zero.
  return objects::MaterialCommandPostBytes(object, kind, flags, data.address(), 4 * n);
}

// Each component passes through TitleClampToUnit and the fourth word is fixed at one.
// NativeSetObjectVector, by contrast, posts its values as given.
void PostColour(uint32_t object, uint8_t kind, uint8_t flags, float red, float green, float blue) {
  Post(object, kind, flags,
       {FloatWord(float(TitleClampToUnit(red))), FloatWord(float(TitleClampToUnit(green))),
        FloatWord(float(TitleClampToUnit(blue))), FloatWord(kOne)});
}

}  // namespace

void NativeSetObjectColourA(uint32_t object, float red, float green, float blue) {
  // Goes to both lists, while NativeSetObjectColourB addresses the first list only and uses
  // another command kind.
  PostColour(object, MaterialCommandKind::kVector, MaterialCommandFlags::kSecondList | MaterialCommandFlags::kFirstList,
             red, green, blue);
}
TARN_GUEST_FUNCTION(NativeSetObjectColourA, 820FD9D8);

void NativeSetObjectAlpha(uint32_t object, float alpha) {
  // The alpha travels unclamped in the fourth word, with ones in the other three.
  Post(object, MaterialCommandKind::kVectorW, MaterialCommandFlags::kFirstList,
       {FloatWord(kOne), FloatWord(kOne), FloatWord(kOne), FloatWord(alpha)});
  // The translucent bit is written to the object at once and does not wait for the command. The
  // test for 0 is needed because EngineObjectWritable accepts it, and an alpha equal to the
  // threshold does not set the bit.
  if (object != 0 && EngineObjectWritable(object) && float(*kTranslucentAlpha) > alpha) {
    render::MaterialSet& o = core::GuestRef<render::MaterialSet>(object);
    o.flags_byte = uint8_t(o.flags_byte | kObjectTranslucent);
  }
}
TARN_GUEST_FUNCTION(NativeSetObjectAlpha, 820FD8B8);

void NativeSetObjectColourB(uint32_t object, float red, float green, float blue) {
  PostColour(object, MaterialCommandKind::kParamType2, MaterialCommandFlags::kFirstList, red, green, blue);
}
TARN_GUEST_FUNCTION(NativeSetObjectColourB, 820FD940);

void NativeSetObjectVector(uint32_t object, float x, float y, float z) {
  Post(object, MaterialCommandKind::kParamType6, MaterialCommandFlags::kSecondList,
       {FloatWord(x), FloatWord(y), FloatWord(z), FloatWord(kOne)});
}
TARN_GUEST_FUNCTION(NativeSetObjectVector, 820FDD88);

uint32_t NativeSetObjectLayerTexture(uint32_t object, uint32_t layer, uint32_t mode, uint32_t flag) {
  // Only the low byte counts, so mode 0x103 is mode 3 and gives code 6. The bound check that
  // follows keeps the table index valid.
  mode &= 0xFFu;
  if (mode >= std::size(kLayerTextureModeCodes)) return 0;
  // Stays 0 when there is no layer table, no layer data or no such layer. The command is still
  // posted then, with 0 as its texture.
  uint32_t record = 0;
  if (const uint32_t table = *render::g_layer_table; table != 0) {
    const core::ByteArray& layers = core::GuestRef<render::RenderLayerTable>(table).layers;
    if (layers.data != 0 && (layer & 0xFFu) < layers.count) record = core::GuestRef<orvix::be<uint32_t>>(layers.data + 4 * (layer & 0xFFu));
  }
  // The flag takes the top bit above the mode code: flag 1 with mode 3 gives 0x80000006.
  const uint32_t word = ((flag & 1u) << kTextureFlagShift) | kLayerTextureModeCodes[mode];
  // Posting comes before the reference is taken, so a dropped command leaves the texture's count
  // alone.
  if (!Post(object, MaterialCommandKind::kTexture, kNoSubByte, {record, word})) return 0;
  if (record != 0) {
    render::TextureRecord& t = core::GuestRef<render::TextureRecord>(record);
    t.ref_count = uint16_t(t.ref_count + 1);
  }
  return 1;
}
TARN_GUEST_FUNCTION(NativeSetObjectLayerTexture, 820FDA70);

void NativeSetObjectIndexedPair(uint32_t object, uint32_t index, float a, float b) {
  // Only the low byte of the index is sent, so 0x105 addresses index 5. The index goes as a plain
  // integer, the values as float bits.
  Post(object, MaterialCommandKind::kTwoFloatsA, kNoSubByte, {index & 0xFFu, FloatWord(a), FloatWord(b)});
}
TARN_GUEST_FUNCTION(NativeSetObjectIndexedPair, 820FDBA8);

void NativeSetObjectIndexedValue(uint32_t object, uint32_t index, float a) {
  Post(object, MaterialCommandKind::kFloat, kNoSubByte, {index & 0xFFu, FloatWord(a)});
}
TARN_GUEST_FUNCTION(NativeSetObjectIndexedValue, 820FDC48);

void NativeSetObjectIndexedPairB(uint32_t object, uint32_t index, float a, float b) {
  Post(object, MaterialCommandKind::kTwoFloatsB, kNoSubByte, {index & 0xFFu, FloatWord(a), FloatWord(b)});
}
TARN_GUEST_FUNCTION(NativeSetObjectIndexedPairB, 820FDCE0);

uint32_t NativeCloneEngineObject(uint32_t object) {
  // The copy reads every record and takes a reference on the base set and the resource.
  if (!GuestReadable(object, render::kMaterialSetHeaderSize)) return 0;
  // The header was proven readable just above, which is what allows record_count to be used for
  // the size of the full check.
  const render::MaterialSet& s = core::GuestRef<render::MaterialSet>(object);
  const uint32_t records = uint32_t(s.record_count) * uint32_t(sizeof(render::MaterialRecord));
  if (!GuestWritable(object, render::kMaterialSetHeaderSize + records)) return 0;
  // Only the first two bytes are tested, the width of a 16-bit count; a word of 0 means there is
  // nothing to reference.
  if (s.base_set != 0 && !GuestWritable(s.base_set, sizeof(orvix::be<uint16_t>))) return 0;
  if (s.resource != 0 && !GuestWritable(s.resource, sizeof(orvix::be<uint16_t>))) return 0;
  return render::MaterialSetClone(object);
}
TARN_GUEST_FUNCTION(NativeCloneEngineObject, 820FDD80);

}  // namespace tarn::natives
