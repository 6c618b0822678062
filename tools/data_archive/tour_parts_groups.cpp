// The tour's group of the part natives on the parts object, whose parts come from a template of
// two: a point part and a mesh part.
#include <cstdint>
#include <span>

#include "tools/data_archive/tour_parts_groups.h"
#include "tools/font_stream/font_stream_writer.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kPointPart = 3, kMeshPart = 5;
constexpr float kPointOffset[3] = {1.0f, 2.0f, 3.0f}, kPointDirection[3] = {0.0f, 1.0f, 0.0f};
constexpr float kMeshOffset[3] = {-1.0f, 0.0f, 0.5f}, kMeshDirection[3] = {0.0f, 0.0f, -1.0f};
constexpr float kFives[3] = {5, 5, 5}, kMoved[3] = {5, 6, 7}, kTurned[3] = {1, 0, 0};
constexpr uint16_t kOut = kTourOutVectorOffset, kIn = kTourVectorOffset;

RenderPartDesc Part(uint32_t kind, uint32_t id, const float (&offset)[3], const float (&direction)[3]) {
  RenderPartDesc p{.kind = kind, .id = id};
  for (int k = 0; k < 3; ++k) {
    p.vectors[k] = offset[k];
    p.vectors[3 + k] = direction[k];
    p.vectors[6 + k] = 1.0f;
  }
  return p;
}

}  // namespace

void AddTourPartsTemplate(DataArchiveWriter& w) {
  PartsObjectDesc d;
  d.parts = {Part(kPointPart, 1, kPointOffset, kPointDirection), Part(kMeshPart, 2, kMeshOffset, kMeshDirection)};
  const MaterialStream s = WritePartsObject(d);
  w.Add(kTourPartsTemplateId, kPartsObjectTypeCode, std::span<const uint32_t>(s.words), s.bytes);
}

// The object's parts are copies of the template's: two, switched off, at the template's vectors. A
// vector set reads back and the part's reset takes the template's again (the reset of one part
// leaves the other); a part index is its low byte. A part switched on reads enabled, and the switch
// of all parts reaches both. A point part shows nothing, a mesh part always shows: one is active.
void PartsWithParts(TourScript& t) {
  constexpr uint32_t kSetVectorA = 1584, kGetVectorA = 1585, kSetVectorB = 1586, kGetVectorB = 1600;
  constexpr uint32_t kSetEnabled = 1601, kSetAllEnabled = 1602, kIsEnabled = 1603, kIsActive = 1604;
  constexpr uint32_t kAnyActive = 1605, kCount = 1606, kReset = 1607, kResetAll = 1608;
  constexpr uint32_t kSetByte = 1756, kGetByte = 1757;
  // The copy is made at the object's first frame step, once the template is there.
  t.WaitUntil(t.Equal(t.Result(kCount, {}), t.Const(2u)));
  t.ExpectWord(kCount, {}, 2);

  const auto read = [&t](uint32_t getter, uint32_t part, const float (&expected)[3]) {
    t.KeepVector(kOut, kFives);
    t.Call(getter, {Data(kOut), Word(part)});
    return t.NearVector(kOut, expected, 0.0f);
  };
  const auto keep_read = [&](uint32_t getter, uint32_t part, const float (&expected)[3]) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, read(getter, part, expected));
  };
  const auto and_held = [&t](const Emit& e) { return t.Both(t.IntAt(kTourHeldOffset), e); };
  keep_read(kGetVectorA, 0, kPointOffset);
  t.RecordAll({kGetVectorA}, and_held(read(kGetVectorA, 0x101, kMeshOffset)));
  keep_read(kGetVectorB, 0, kPointDirection);
  t.RecordAll({kGetVectorB}, and_held(read(kGetVectorB, 1, kMeshDirection)));

  t.KeepVector(kIn, kMoved);
  t.Call(kSetVectorA, {Word(0), Data(kIn)});
  t.KeepVector(kIn, kTurned);
  t.Call(kSetVectorB, {Word(0x101), Data(kIn)});
  keep_read(kGetVectorA, 0, kMoved);
  t.RecordAll({kSetVectorA, kGetVectorA, kSetVectorB, kGetVectorB}, and_held(read(kGetVectorB, 1, kTurned)));
  t.Call(kReset, {Word(0)});
  keep_read(kGetVectorA, 0, kPointOffset);
  t.RecordAll({kReset}, and_held(read(kGetVectorB, 1, kTurned)));
  t.Call(kResetAll, {});
  t.Record(kResetAll, read(kGetVectorB, 1, kMeshDirection));

  const auto enabled = [&t](uint32_t first, uint32_t second) {
    return t.Both(t.Equal(t.Result(kIsEnabled, {Word(0)}), t.Const(first)),
                  t.Equal(t.Result(kIsEnabled, {Word(1)}), t.Const(second)));
  };
  t.Record(kIsEnabled, enabled(0, 0));
  t.Call(kSetEnabled, {Word(1), Word(1)});
  t.RecordAll({kSetEnabled, kIsEnabled}, enabled(0, 1));
  t.Call(kSetAllEnabled, {Word(1)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, enabled(1, 1));
  t.Call(kSetAllEnabled, {Word(0)});
  t.RecordAll({kSetAllEnabled, kIsEnabled}, and_held(enabled(0, 0)));

  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(t.Result(kIsActive, {Word(0)}), t.Const(0u)), t.Equal(t.Result(kIsActive, {Word(1)}), t.Const(1u))));
  t.RecordAll({kIsActive, kAnyActive}, and_held(t.Equal(t.Result(kAnyActive, {}), t.Const(1u))));

  // A byte that is not 0 holds the parts' frame update: it is given back in the tick.
  t.Call(kSetByte, {Word(3)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kGetByte, {}), t.Const(3u)));
  t.Call(kSetByte, {Word(0)});
  t.RecordAll({kSetByte, kGetByte}, and_held(t.Equal(t.Result(kGetByte, {}), t.Const(0u))));
}

}  // namespace tarn::tools::tour
