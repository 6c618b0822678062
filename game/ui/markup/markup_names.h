// The element names, scan formats and version thresholds of the interface pages: one table, as the
// game's own pages spell them, for every reader of markup.
#pragma once

namespace tarn::ui {

struct MarkupTags {
  static constexpr char kId[] = "Id";
  static constexpr char kCount[] = "Count";
  static constexpr char kElementState[] = "Hidden";
  static constexpr char kElementCategory[] = "Blend";
  static constexpr char kElementLegacy[] = "Layer";
  static constexpr char kSinglePart[] = "SinglePart";
  static constexpr char kRecords[] = "Records";
  static constexpr char kColour[] = "Colour";
  static constexpr char kOffset[] = "Offset";
  static constexpr char kLeft[] = "Left";
  static constexpr char kRight[] = "Right";
  static constexpr char kTop[] = "Top";
  static constexpr char kBottom[] = "Bottom";
  static constexpr char kStyleColour[] = "TextColour";
  static constexpr char kStyleColourAlt[] = "FontColour";
  static constexpr char kShadowColour[] = "ShadowColour";
  static constexpr char kFontSize[] = "FontSize";
  static constexpr char kShadowDx[] = "ShadowX";
  static constexpr char kShadowDy[] = "ShadowY";
  static constexpr char kVerticalAlign[] = "VerticalAlign";
  static constexpr char kLineSpacing[] = "LineSpacing";
  static constexpr char kLetterSpacing[] = "LetterSpacing";
  static constexpr char kTableA[] = "Steps";
  static constexpr char kTableAltA[] = "States";
  static constexpr char kNodeOffset[] = "NodeOffset";
  static constexpr char kRealValue[] = "Value";
  static constexpr char kPairA[] = "Scale";
  static constexpr char kPairB[] = "Pivot";
  static constexpr char kNumberedColour[] = "Colour%d";  // n = 1 to 4
};
struct MarkupScans {
  static constexpr char kIdentifier[] = "%u";
  static constexpr char kCount[] = "%d";
  static constexpr char kIntegerPair[] = "%d %d";
  static constexpr char kShortPair[] = "%hd %hd";
  static constexpr char kQuad[] = "%d %d %d %d";
  static constexpr char kReal[] = "%f";
  static constexpr char kRealPair[] = "%f %f";
};
struct MarkupVersions {
  // At or above: a derived part's base elements come first.
  static constexpr float kThresholdA = 2.0f;
  // At or above: an element has its legacy word after its category, and the single-part flag.
  static constexpr float kThresholdB = 1.5f;
  // At or below: the legacy word after the records.
  static constexpr float kThresholdC = 1.2f;
  // At or above: the kind-5 part has its first value.
  static constexpr float kThresholdE = 2.5f;
  // Below: a text style has its own colour element.
  static constexpr float kThresholdF = 3.0f;
};

}  // namespace tarn::ui
