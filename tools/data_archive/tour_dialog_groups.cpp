// The tour's groups of the system dialogs and the localized texts, run by the tour object: the
// stand-in's dialogs accept at once, as a player who presses the confirm button would.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_texts.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The keyboard accepted answers its default text ("TOUR": four characters, the first 'T'); the
// message box accepted answers its focused button (1 of the two); the save device selector chooses
// the device (0).
void SystemDialogs(TourScript& t) {
  constexpr uint32_t kKeyboard = 2706, kMessageBox = 2707, kSelectDevice = 2708;
  constexpr uint32_t kToWide = 1814, kWideLength = 1771, kWideCharAt = 1810;
  constexpr uint16_t kText = kTourHeldOffset;
  const auto wide = [&t](const char* text) { return Pushed(t.Result(kToWide, {Text(text)})); };
  t.Keep(kText, ScriptType::kInt32,
         t.Result(kKeyboard, {Word(0), wide("TOUR"), wide("NAME"), wide("A NAME FOR THE TOUR"), Word(0), Word(16)}));
  t.Record(kKeyboard, t.Both(t.Equal(t.Result(kWideLength, {Pushed(t.IntAt(kText))}), t.Const(4u)),
                             t.Equal(t.Result(kWideCharAt, {Pushed(t.IntAt(kText)), Word(0)}), t.Const(uint32_t('T')))));
  t.ExpectWord(kMessageBox, {Word(0), wide("TOUR"), wide("GO ON?"), wide("YES"), wide("NO"), Word(1)}, 1);
  t.ExpectWord(kSelectDevice, {Word(0), Word(0), Word(0)}, 0);
}

// The language's text of the first key, the sample's head-up text ("SCORE"), read from the
// language's table of the disc: that text, its first and last characters as they stand.
void LocalizedTexts(TourScript& t) {
  constexpr uint32_t kLocalized = 1821, kWideLength = 1771, kWideCharAt = 1810;
  constexpr uint16_t kText = kTourHeldOffset;
  constexpr uint32_t kLength = uint32_t(sizeof(kSampleHudText) - 1);
  t.Keep(kText, ScriptType::kInt32, t.Result(kLocalized, {Word(kSampleCaptionTextKey)}));
  const auto char_at = [&t](uint32_t index) { return t.Result(kWideCharAt, {Pushed(t.IntAt(kText)), Word(index)}); };
  t.Record(kLocalized, t.Both(t.Equal(t.Result(kWideLength, {Pushed(t.IntAt(kText))}), t.Const(kLength)),
                              t.Both(t.Equal(char_at(0), t.Const(uint32_t(uint8_t(kSampleHudText[0])))),
                                     t.Equal(char_at(kLength - 1), t.Const(uint32_t(uint8_t(kSampleHudText[kLength - 1])))))));
}

}  // namespace tarn::tools::tour
