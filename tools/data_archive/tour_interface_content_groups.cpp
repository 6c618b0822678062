// The tour's group of the interface items' content setters, on the sample's page that the start
// world's scripted object loads and whose list rows it writes.
#include <cstdint>

#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// Two rows added to the list by their texts are selected by those texts, the second the row after
// the first; a name no row has leaves the selection; the selection is given back. The other setters give the caption and the list the texts they show, or are
// asked of an item that is not of their kind or of an id past the owner's items, so that the page
// stays as it is drawn: no native reads what they set.
void InterfaceContent(TourScript& t) {
  constexpr uint32_t kPageKey = 1989, kFindElement = 1990, kFindChild = 1992, kToWide = 1814;
  constexpr uint32_t kSelectedRow = 1909, kListSelect = 1986, kAddRow = 2015, kSelectByName = 2638;
  constexpr uint32_t kItself = 0xFFFFFFFF, kUnheldItem = 0x7FFF, kNoLayer = 0xFF;
  constexpr uint16_t kScreen = kTourHeldOffset, kCaption = kTourMatrixOffset, kList = kTourMatrixOffset + 4;
  constexpr uint16_t kRow = kTourMatrixOffset + 8, kFirst = kTourMatrixOffset + 12;
  constexpr uint32_t kNoRow = 0xFFFFFFFF;
  t.Keep(kScreen, ScriptType::kInt32,
         t.Result(kFindElement, {Word(kSampleInterfaceScreenId), Pushed(t.Result(kPageKey, {Word(kSampleInterfacePageNumber)}))}));
  t.Keep(kCaption, ScriptType::kInt32, t.Result(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kSampleInterfaceCaptionId)}));
  t.Keep(kList, ScriptType::kInt32, t.Result(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kSampleInterfaceListId)}));
  const auto caption = [&t] { return Pushed(t.IntAt(kCaption)); };
  const auto list = [&t] { return Pushed(t.IntAt(kList)); };
  const auto wide = [&t](const char* text) { return Pushed(t.Result(kToWide, {Text(text)})); };

  // The rows the start world's script writes may not be there yet: two rows of the tour's are
  // added after whatever the list holds, and found by their names.
  constexpr char kFirstRow[] = "TOUR A", kSecondRow[] = "TOUR B";
  t.Keep(kRow, ScriptType::kInt32, t.Result(kSelectedRow, {list()}));
  t.Call(kAddRow, {list(), Text(kFirstRow)});
  t.Call(kAddRow, {list(), Text(kSecondRow)});
  t.Call(kSelectByName, {list(), wide(kFirstRow)});
  t.Keep(kFirst, ScriptType::kInt32, t.Result(kSelectedRow, {list()}));
  t.Call(kSelectByName, {list(), wide(kSecondRow)});
  t.RecordAll({kAddRow, kSelectByName, kSelectedRow},
              t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kFirst), t.Const(kNoRow)),
                     t.Equal(t.Result(kSelectedRow, {list()}),
                             t.Binary(BinaryOperator::kAdd, ScriptType::kInt32, t.IntAt(kFirst), t.Const(1u)))));
  t.Call(kSelectByName, {list(), wide("NOWHERE")});
  t.Record(kSelectByName, t.Equal(t.Result(kSelectedRow, {list()}),
                                  t.Binary(BinaryOperator::kAdd, ScriptType::kInt32, t.IntAt(kFirst), t.Const(1u))));
  t.Call(kListSelect, {list(), Pushed(t.IntAt(kRow)), Word(0)});

  // The texts the caption and the list's cells show.
  t.Call(1984, {caption(), wide(kSampleInterfaceCaption)});
  for (const uint32_t id : {2016u, 2018u}) t.Call(id, {caption(), Text(kSampleInterfaceCaption)});
  t.Call(1987, {list(), Word(0), Word(0), Text(kSampleListRows[0])});
  t.Call(1988, {list(), Word(1), Word(0), wide(kSampleListRows[1])});
  t.Call(1985, {list()});
  // The caption is no button and no picture.
  t.Call(1982, {caption(), Text(kSampleInterfaceCaption)});
  t.Call(1983, {caption(), wide(kSampleInterfaceCaption)});
  t.Call(1980, {caption(), Word(0)});
  t.Call(1981, {caption(), Word(0)});
  t.Call(2013, {caption(), Word(kNoLayer)});
  for (const uint32_t id : {2010u, 2011u}) t.Call(id, {caption(), Word(0), Word(0), Word(kItself)});
  for (const uint32_t id : {2005u, 2006u, 2007u, 2008u, 2009u}) t.Call(id, {caption(), Real(0.0f), Word(kItself)});
  // The item's target itself, which the colour and the children's move leave alone.
  t.Call(2002, {caption(), Real(1.0f), Real(1.0f), Real(1.0f), Word(kItself), Word(0)});
  t.Call(2003, {caption(), Word(0), Word(0), Word(kItself)});
  // Past the owner's items and elements.
  for (const uint32_t id : {2012u, 2014u}) t.Call(id, {Word(kUnheldItem), Word(0), Word(0), Word(kItself)});
  t.Call(2004, {Word(kUnheldItem), Word(1)});
  t.Call(2017, {Word(kUnheldItem), Word(kUnheldItem), Word(0)});
  t.Call(2019, {Word(kUnheldItem)});
  for (const uint32_t id : {2021u, 2022u, 2023u}) t.Call(id, {Word(kUnheldItem), Word(0), Word(0)});
}

}  // namespace tarn::tools::tour
