// The tour's group of the light record natives, run by the light object, a second of the sample's
// sphere lights.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// The record's intensity is the sample light's; a colour vector set reads back through it, and so
// it does once the intensity changes (the stored colour follows it); the script flag set and cleared
// reads back. Each is given back.
void LightRecord(TourScript& t) {
  constexpr uint32_t kSetVector = 1822, kGetVector = 1823, kSetScale = 1824, kGetScale = 1825;
  constexpr uint32_t kSetFlag = 1830, kTestFlag = 1831;
  constexpr float kColour[3] = {0.5f, 0.25f, 1.0f};
  constexpr uint16_t kKept = kTourSecondVectorOffset, kKeptFlag = kTourMatrixOffset;
  t.ExpectFloat({kGetScale}, kGetScale, {}, kSampleLightIntensity, 1.0e-6f);
  t.Call(kGetVector, {Data(kKept)});
  t.Call(kSetVector, {Real(kColour[0]), Real(kColour[1]), Real(kColour[2])});
  t.ExpectVector({kSetVector, kGetVector}, kGetVector, kColour, 1.0e-5f);
  t.Call(kSetScale, {Real(2.0f * kSampleLightIntensity)});
  t.ExpectFloat({kSetScale, kGetScale}, kGetScale, {}, 2.0f * kSampleLightIntensity, 1.0e-6f);
  t.ExpectVector({kSetScale, kGetVector}, kGetVector, kColour, 1.0e-5f);
  t.Call(kSetScale, {Real(kSampleLightIntensity)});
  t.Call(kSetVector, {Pushed(t.FloatAt(kKept)), Pushed(t.FloatAt(kKept + 4)), Pushed(t.FloatAt(kKept + 8))});

  t.Keep(kKeptFlag, ScriptType::kInt32, t.Result(kTestFlag, {}));
  t.Call(kSetFlag, {Word(1)});
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Equal(t.Result(kTestFlag, {}), t.Const(1u)));
  t.Call(kSetFlag, {Word(0x100)});  // the low byte: off
  t.RecordAll({kSetFlag, kTestFlag}, t.Both(t.IntAt(kTourOkOffset), t.Equal(t.Result(kTestFlag, {}), t.Const(0u))));
  t.Call(kSetFlag, {Pushed(t.IntAt(kKeptFlag))});
}

}  // namespace tarn::tools::tour
