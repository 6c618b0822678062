// The element names, scan formats and version thresholds of the interface pages: one table, as the
// game's own pages spell them, for every reader of markup.
#pragma once

#include <array>
#include <cstdint>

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
  // Nodes, holders, text entries and scroll bars.
  static constexpr char kRate[] = "FrameRate";
  static constexpr char kLength[] = "Length";
  static constexpr char kNodes[] = "Nodes";
  static constexpr char kHolderFlag7[] = "Clip";
  static constexpr char kHolderFlag6[] = "Fill";
  static constexpr char kLayoutModeA[] = "RowSpacing";
  static constexpr char kLayoutFlag[] = "Wrap";
  static constexpr char kLayoutModeB[] = "VisibleRows";
  static constexpr char kLayoutWord[] = "Stacking";
  static constexpr char kCompanionValue[] = "ScrollBar";
  static constexpr char kLayoutPart[] = "Rows";
  static constexpr char kFirstPart[] = "FirstPart";
  static constexpr char kSecondPart[] = "SecondPart";
  static constexpr char kMaxLength[] = "MaxLength";
  static constexpr char kMaskChar[] = "MaskChar";
  static constexpr char kTextNode[] = "TextNode";
  static constexpr char kCaretNode[] = "CaretNode";
  static constexpr char kRangeStart[] = "Min";
  static constexpr char kRangeEnd[] = "Max";
  static constexpr char kMargin[] = "Margin";
  static constexpr char kOrientation[] = "Orientation";
  static constexpr char kReversed[] = "Direction";
  static constexpr char kIntegerSteps[] = "IntegerSteps";
  static constexpr char kThumb[] = "Thumb";
  static constexpr char kThumbAlt[] = "Slider";
  static constexpr char kTrack[] = "Track";
  static constexpr char kTrackAlt[] = "Bar";
  // Records, object lists, controls and texts.
  static constexpr char kRecordKey[] = "Key";
  static constexpr char kRecordName[] = "Ease";
  static constexpr char kItems[] = "Items";
  static constexpr char kNeighbours[] = "Neighbours";
  static constexpr char kControlFlag[] = "Preferred";
  static constexpr char kHandlers[] = "Handlers";
  static constexpr char kFontRef[] = "FontRef";
  static constexpr char kName[] = "Name";
  static constexpr char kOwner[] = "Owner";
  static constexpr char kFontName[] = "Font";
  static constexpr char kAlign[] = "Align";
  static constexpr char kTextFlag7[] = "Clipped";
  static constexpr char kTextFlag5[] = "Shadow";
  static constexpr char kTextFlag6[] = "Outline";
  static constexpr char kTextFlag4[] = "Fit";
  static constexpr char kTextFlag4Alt[] = "Shrink";
  static constexpr char kTextFlag3[] = "Ellipsis";
  static constexpr char kTextFlag2[] = "Markup";
  static constexpr char kTextFlag1[] = "SingleLine";
  static constexpr char kWideText[] = "Text";
  static constexpr char kScrollSource[] = "ScrollSource";
  // The font (its second value is kVerticalAlign).
  static constexpr char kFontHeight[] = "LineHeight";
  // The box part.
  static constexpr char kByteValue[] = "Outline";
  static constexpr char kSecondColour[] = "Fill";
  // The page (its name is kName, its nodes kNodes).
  static constexpr char kVersion[] = "Version";
  static constexpr char kSize[] = "Size";
  static constexpr char kObjects[] = "Objects";
  static constexpr char kNamedObjects[] = "Resources";
  static constexpr char kKey[] = "Key";
  static constexpr char kEntries[] = "Entries";
  static constexpr char kValueA[] = "Int";
  static constexpr char kValueB[] = "Word";
  static constexpr char kMark[] = "Mark";
  static constexpr char kSelection[] = "Selection";
  // References to other objects (the owner is kOwner).
  static constexpr char kRefBlock[] = "Reference";
  static constexpr char kRefId[] = "Target";
  static constexpr char kLinkKind[] = "LinkKind";
  static constexpr char kModeA[] = "ModeA";
  static constexpr char kModeB[] = "ModeB";
  static constexpr char kNamedKind[] = "NamedKind";
  static constexpr char kNumber[] = "Number";
  // The text link (its reference is kRefBlock or kRefId).
  static constexpr char kLinkText[] = "Caption";
  static constexpr char kLinkFlag[] = "Global";
  static constexpr char kLinkContent[] = "Content";
  // The action records: the node reference, the value and flag forms.
  static constexpr char kNamedPart[] = "Node";
  static constexpr char kNamedValue[] = "Value";
  static constexpr char kNamedPartB[] = "Screen";
  static constexpr char kNamedFlag[] = "Exclusive";
  static constexpr char kNamedByte[] = "Level";
  static constexpr char kByteRecord[] = "Clock";
  // The source record: its id is kId; the source's name and its rectangle within the source.
  static constexpr char kSource[] = "Source";
  static constexpr char kSourceName[] = "SourceName";
  static constexpr char kSourceNameAlt[] = "Name";
  static constexpr char kSourceRect[] = "Rect";
};
// The object kind names (category 7), the element names of the stored actions, in kind-code order
// (ElementActionKind): hide, show, named value, named flags, byte record, source record.
inline constexpr std::array<const char*, 6> kMarkupObjectKindNames = {
    "HideNode", "ShowNode", "SetNodeClock", "PushScreen", "SetScreenClock", "SourceRect"};
struct MarkupScans {
  static constexpr char kIdentifier[] = "%u";
  static constexpr char kCount[] = "%d";
  static constexpr char kIntegerPair[] = "%d %d";
  static constexpr char kShortPair[] = "%hd %hd";
  static constexpr char kQuad[] = "%d %d %d %d";
  static constexpr char kReal[] = "%f";
  static constexpr char kRealPair[] = "%f %f";
  static constexpr char kVersion[] = "%f";
  static constexpr char kEntryValue[] = "%i";
};
// The text between the reader's name and an object's or entry's own name.
inline constexpr char kMarkupNamePrefixSeparator[] = "/";
// A part holder's mode without its element.
inline constexpr uint32_t kMarkupPartHolderModeDefault = 0;
// The newer entries' scratch: at most this many values, and names of at most kMarkupEntryNameMax
// characters; further values are ignored and longer names cut.
inline constexpr uint32_t kMarkupEntryValues = 24;
inline constexpr uint32_t kMarkupEntryNameMax = 127;
// A node's length in frames times its period (milliseconds) gives its clock in seconds.
struct MarkupConstants {
  static constexpr float kTimeFactor = 0.001f;
  // A scroll bar without its range elements.
  static constexpr int32_t kRangeDefaultStart = 0;
  static constexpr int32_t kRangeDefaultEnd = 100;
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
  // At or above: a control's neighbours are element ids, below it name keys of the element names.
  static constexpr float kThresholdD = 2.2f;
  // Below: a text style has its own colour element.
  static constexpr float kThresholdF = 3.0f;
  // At or above: a page has its mark, references and named references their identifiers.
  static constexpr float kThresholdG = 1.8f;
  // Above: a page's entries are records with a kind, values and a name (at or below: names).
  static constexpr float kThresholdH = 2.2f;
};

}  // namespace tarn::ui
