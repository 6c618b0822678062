// The tour's groups of an emitter started from an emitter list of the tour object's own, laid out in
// its script's data as the sample's scripted object lays out its sounds' lists: a sound record
// naming the sample's looped sound, an emitter whose main sound it is, and a list of that one
// emitter. The started sound plays until it is stopped by its handle.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/core/short_array.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_requests.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"
#include "tools/sound_records/sound_record_writer.h"
#include "tools/sound_data/sample_loop_data.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kHandle = kTourListedEmitterOffset;
constexpr uint16_t kRecord = kHandle + 4;
constexpr uint16_t kEmitter = kRecord + sizeof(objects::SoundRecord44);
constexpr uint16_t kList = kEmitter + sizeof(objects::SoundDescriptor);
constexpr uint16_t kItem = kList + sizeof(objects::StreamRecord168);
static_assert(kItem + 4 <= kTourDataBytes);
constexpr uint32_t kStartList = 1224, kStop = 1206, kIsPlaying = 1207, kNoHandle = 0xFFFFFFFF, kDetached = 1;

void KeepAddress(TourScript& t, uint16_t offset, uint16_t target) {
  t.Keep(offset, ScriptType::kInt32, [&t, target] { t.Push(Data(target)); });
}

Emit Playing(TourScript& t) { return t.Result(kIsPlaying, {Pushed(t.IntAt(kHandle))}); }

}  // namespace

// Started from the list, detached (placed nowhere) on the sample's channel, the sound has a
// handle and plays; stopped by that handle, it plays no more (waited for in the next group).
void ListedEmitterStarted(TourScript& t) {
  t.Keep(uint16_t(kRecord + offsetof(sound::SoundRequestDesc, sound_id)), ScriptType::kInt32,
         t.Const(SampleLoopDefinitionId()));
  KeepAddress(t, uint16_t(kEmitter + offsetof(objects::SoundDescriptor, main_sound)), kRecord);
  constexpr uint16_t kItems = kList + offsetof(objects::StreamRecord168, items);
  KeepAddress(t, uint16_t(kItems + offsetof(core::ShortArray, data)), kItem);
  static_assert(offsetof(core::ShortArray, count) == offsetof(core::ShortArray, capacity) + 2);
  t.Keep(uint16_t(kItems + offsetof(core::ShortArray, capacity)), ScriptType::kInt32, t.Const(0x00010001u));  // 1 and 1
  KeepAddress(t, kItem, kEmitter);
  t.Keep(kHandle, ScriptType::kInt32, t.Result(kStartList, {Word(0), Data(kList), Word(kSampleSoundChannel), Word(kDetached)}));
  t.RecordAll({kStartList, kIsPlaying},
              t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kHandle), t.Const(kNoHandle)),
                     t.Equal(Playing(t), t.Const(1u))));
  // An emitter past the list's one starts nothing.
  t.ExpectWord(kStartList, {Word(1), Data(kList), Word(kSampleSoundChannel), Word(kDetached)}, kNoHandle);
  t.Call(kStop, {Pushed(t.IntAt(kHandle)), Real(0.0f), Word(0)});
}

void ListedEmitterStopped(TourScript& t) {
  t.WaitUntil(t.Equal(Playing(t), t.Const(0u)));
  t.Record(kStop, t.Equal(Playing(t), t.Const(0u)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

void AddTourEmitterList(DataArchiveWriter& w) {
  SoundDescriptorDesc emitter;
  emitter.main.sound_id = SampleLoopDefinitionId();
  emitter.sound_a = kSampleSoundChannel;
  StreamRecord168Desc list;
  list.items = {emitter};
  const MaterialStream s = WriteStreamRecord168(list);
  w.Add(kTourEmitterListId, kStreamRecord168TypeCode, std::span<const uint32_t>(s.words), s.bytes);
}

// The tour object's own emitter, stopped in the group before, plays no more once the sound step has
// taken the stop.
void ObjectEmitterStopped(TourScript& t) {
  const Emit playing = t.Result(kIsPlaying, {Pushed(t.IntAt(kTourObjectEmitterHandleOffset))});
  t.WaitUntil(t.Equal(playing, t.Const(0u)));
  t.Record(1228, t.Equal(playing, t.Const(0u)));
}

}  // namespace tarn::tools::tour
