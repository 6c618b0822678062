// The tour's group of the interface's element nodes, on the sample's page: the list rows' template,
// a node of the page's own, found by its code.
#include <cstdint>

#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The template's step set to 3 reads back as 3, and its step as it was is given back; an id past
// the owner's elements has no step (-1) and no layer to pop (0), and the pop of no screen (-1)
// answers -1. The setters of flags, layers, handlers and options are asked of an id past the
// owner's elements and items, or of a page key that names no page, so that the page stays as drawn:
// no native reads what they set.
void ElementNodes(TourScript& t) {
  constexpr uint32_t kPageKey = 1989, kFindElement = 1990, kSetSteps = 2004, kGetStep = 1915, kPop = 1914;
  constexpr uint32_t kUnheld = 0x7FFF, kNone = 0xFFFFFFFF, kNoPage = 0xEE;
  constexpr uint16_t kTemplate = kTourHeldOffset, kStep = kTourMatrixOffset;
  t.Keep(kTemplate, ScriptType::kInt32,
         t.Result(kFindElement, {Word(kSampleListRowsTemplateId), Pushed(t.Result(kPageKey, {Word(kSampleInterfacePageNumber)}))}));
  const auto node = [&t] { return Pushed(t.IntAt(kTemplate)); };
  t.Keep(kStep, ScriptType::kInt32, t.Result(kGetStep, {node()}));
  t.Call(kSetSteps, {node(), Word(3)});
  t.RecordAll({kSetSteps, kGetStep}, t.Equal(t.Result(kGetStep, {node()}), t.Const(3u)));
  t.Call(kSetSteps, {node(), Pushed(t.IntAt(kStep))});
  t.RecordAll({kSetSteps, kGetStep}, t.Equal(t.Result(kGetStep, {node()}), t.IntAt(kStep)));
  t.ExpectWord(kGetStep, {Word(kUnheld)}, kNone);
  t.ExpectWord(kPop, {Word(kUnheld)}, 0);
  t.ExpectWord(kPop, {Word(kNone)}, kNone);

  t.Call(1910, {Word(kUnheld), Word(1), Word(1)});
  t.Call(1911, {Word(kUnheld), Word(1)});
  t.Call(1912, {Word(kUnheld), Word(kUnheld), Word(0)});
  for (const uint32_t id : {1916u, 1921u, 1922u, 1923u, 1924u, 1925u}) t.Call(id, {Word(kUnheld)});
  t.Call(1920, {Word(kNoPage)});
  for (const uint32_t id : {1906u, 1907u, 1908u}) t.Call(id, {Word(kUnheld), Word(1)});
}

}  // namespace tarn::tools::tour
