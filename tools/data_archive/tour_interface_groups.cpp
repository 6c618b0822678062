// The tour's group of the interface items' fields and setters, on the sample's page that the start
// world's scripted object loads: its caption and its list, found on the screen by their codes.
#include <cstdint>

#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// The caption's flag bit 7 and draw mode set, read back and given back (the mode keeps three
// bits); the list's selected row set reads back, the caption (no list) reads -1; an id past the
// owner's items reads 0 and takes nothing.
void InterfaceFields(TourScript& t) {
  constexpr uint32_t kPageKey = 1989, kFindElement = 1990, kFindChild = 1992;
  constexpr uint32_t kSetFlag7 = 1900, kGetFlag7 = 1902, kSetMode = 1903, kGetMode = 1904, kSelectedRow = 1909;
  constexpr uint32_t kListSelect = 1986, kNoRow = 0xFFFFFFFF, kUnheldItem = 0x7FFF;
  constexpr uint16_t kScreen = kTourHeldOffset, kCaption = kTourMatrixOffset, kList = kTourMatrixOffset + 4;
  constexpr uint16_t kFlag = kTourMatrixOffset + 8, kMode = kTourMatrixOffset + 12;
  t.Keep(kScreen, ScriptType::kInt32,
         t.Result(kFindElement, {Word(kSampleInterfaceScreenId), Pushed(t.Result(kPageKey, {Word(kSampleInterfacePageNumber)}))}));
  t.Keep(kCaption, ScriptType::kInt32, t.Result(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kSampleInterfaceCaptionId)}));
  t.Keep(kList, ScriptType::kInt32, t.Result(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kSampleInterfaceListId)}));
  const auto caption = [&t] { return Pushed(t.IntAt(kCaption)); };

  t.Keep(kFlag, ScriptType::kInt32, t.Result(kGetFlag7, {caption()}));
  t.Call(kSetFlag7, {caption(), Word(3)});  // bit 0 of the value
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Equal(t.Result(kGetFlag7, {caption()}), t.Const(1u)));
  t.Call(kSetFlag7, {caption(), Word(2)});
  t.RecordAll({kSetFlag7, kGetFlag7}, t.Both(t.IntAt(kTourOkOffset), t.Equal(t.Result(kGetFlag7, {caption()}), t.Const(0u))));
  t.Call(kSetFlag7, {caption(), Pushed(t.IntAt(kFlag))});

  t.Keep(kMode, ScriptType::kInt32, t.Result(kGetMode, {caption()}));
  t.Call(kSetMode, {caption(), Word(5)});
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Equal(t.Result(kGetMode, {caption()}), t.Const(5u)));
  t.Call(kSetMode, {caption(), Word(0xE)});  // three bits: 6
  t.RecordAll({kSetMode, kGetMode}, t.Both(t.IntAt(kTourOkOffset), t.Equal(t.Result(kGetMode, {caption()}), t.Const(6u))));
  t.Call(kSetMode, {caption(), Pushed(t.IntAt(kMode))});

  t.Call(kSetFlag7, {Word(kUnheldItem), Word(1)});
  t.Call(kSetMode, {Word(kUnheldItem), Word(5)});
  t.RecordAll({kGetFlag7, kGetMode}, t.Both(t.Equal(t.Result(kGetFlag7, {Word(kUnheldItem)}), t.Const(0u)),
                                            t.Equal(t.Result(kGetMode, {Word(kUnheldItem)}), t.Const(0u))));

  t.ExpectWord(kSelectedRow, {caption()}, kNoRow);
  t.Call(kListSelect, {Pushed(t.IntAt(kList)), Word(1), Word(0)});
  t.RecordAll({kListSelect, kSelectedRow}, t.Equal(t.Result(kSelectedRow, {Pushed(t.IntAt(kList))}), t.Const(1u)));
  t.Call(kListSelect, {Pushed(t.IntAt(kList)), Word(0), Word(0)});
  t.RecordAll({kListSelect, kSelectedRow}, t.Equal(t.Result(kSelectedRow, {Pushed(t.IntAt(kList))}), t.Const(0u)));

  // The owner's script offsets and shake, read only by the interface's drawing: set to rest.
  constexpr uint32_t kOwnerOffsets = 1895, kShakeEnable = 1897, kShakeAmplitude = 1899, kScaledValue = 1905;
  t.Call(kOwnerOffsets, {Word(0), Word(0)});
  t.Call(kShakeEnable, {Word(0)});
  t.Call(kShakeAmplitude, {Word(0)});
  t.Call(kScaledValue, {caption(), Word(1)});  // the caption is no value element
}

}  // namespace tarn::tools::tour
