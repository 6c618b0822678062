// The interface element records that the script natives reach through packed ids: page roots,
// elements, their child links (the items), the targets the items show, the child entries with
// their drawables, the picture and the shared listener. Only the fields the natives' side
// uses are named; each object's behaviour lies behind its class table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/frame_step_records.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

using orvix::be;
using render::ElementLayer;
using render::ElementOwner;
using render::ElementPageEntry;
using render::kElementPageEntryWords;

// Packed ids: page key in bits 0..7, element index in 8..15, item index in 16..23.
inline constexpr uint32_t kNoInterfaceId = 0xFFFFFFFF;
inline constexpr int32_t kAllChildren = -2;  // as a child id: every child entry of the item
inline constexpr int32_t kTargetItself = -1;  // as a child id: the item's target
inline constexpr uint32_t kInterfaceIndexMask = 0xFF;
inline constexpr uint32_t kElementIndexShift = 8;
inline constexpr uint32_t kItemIndexShift = 16;
inline constexpr uint32_t kElementIdMask = 0xFFFF;
inline constexpr uint32_t kItemIdMask = 0xFFFFFF;

constexpr uint32_t InterfaceIdPageKey(uint32_t id) { return id & kInterfaceIndexMask; }
constexpr uint32_t InterfaceIdElementIndex(uint32_t id) { return (id >> kElementIndexShift) & kInterfaceIndexMask; }
constexpr uint32_t InterfaceIdItemIndex(uint32_t id) { return (id >> kItemIndexShift) & kInterfaceIndexMask; }

enum ElementKind : uint32_t {
  kElementKindButton = 2,         // a button (the input behaviour): a control with a text
  kElementKindControlB = 4,       // the second control subclass
  kElementKindPictureShape = 5,   // a picture shape with overrides
  kElementKindText = 8,           // a text with a point
  kElementKindTextBlock = 10,     // a list box (ElementListBox)
  kElementKindRange = 12,         // a scroll bar or slider (ElementRange)
};

struct ElementRect16 {
  be<int16_t> left;
  be<int16_t> right;
  be<int16_t> top;
  be<int16_t> bottom;
};
static_assert(sizeof(ElementRect16) == 8);

struct ElementPoint16 {
  be<int16_t> x;
  be<int16_t> y;
};
static_assert(sizeof(ElementPoint16) == 4);

// A key value with an origin: the colour and a position. The drawing state's record stack holds ten
// of them in place, a list box one as its placement.
struct ElementPartOrigin {
  ElementPart base;
  ElementPoint16 origin;
};
static_assert(offsetof(ElementPartOrigin, origin) == 8 && sizeof(ElementPartOrigin) == 12);

// A vector of 32-bit pointers: {begin, end, end of storage}.
struct ElementPtrVector {
  be<uint32_t> begin;
  be<uint32_t> end;
  be<uint32_t> storage_end;
};
static_assert(sizeof(ElementPtrVector) == 12);

// An entry of a layer stack: the screen (an ElementContainer, not owned), whether it hides and
// deactivates the entries below it, and its level.
struct ElementLayerEntry {
  be<uint32_t> node;
  uint8_t exclusive;
  int8_t level;
  uint8_t padding[2];
};
static_assert(sizeof(ElementLayerEntry) == 8);

// An entry of a document's name index: the key (heap text, its own copy) and the object, owned.
struct ElementNameIndexEntry {
  be<uint32_t> name;
  be<uint32_t> object;
};
static_assert(sizeof(ElementNameIndexEntry) == 8);

// A loaded interface document: its top-level nodes in file order, its pages (the game's interface
// images, each with its name hash after the class table), counted references to the shared
// resources it uses from the resource cache, the resources it owns by key name (entries kept in
// byte-wise key order), its name, the page in force and the screen size it was made for.
struct ElementDocument {
  be<uint32_t> class_table;
  ElementPtrVector nodes;       // ElementNode, owned
  ElementPtrVector pages;       // ElementPage, owned
  ElementPtrVector shared;      // ElementResource, one reference each
  ElementPtrVector name_index;  // ElementNameIndexEntry
  ElementNarrowString name;
  be<uint32_t> current_page;
  be<uint16_t> width;
  be<uint16_t> height;
};
static_assert(offsetof(ElementDocument, nodes) == 4 && offsetof(ElementDocument, pages) == 16);
static_assert(offsetof(ElementDocument, shared) == 28 && offsetof(ElementDocument, name_index) == 40);
static_assert(offsetof(ElementDocument, name) == 52 && offsetof(ElementDocument, current_page) == 80);
static_assert(offsetof(ElementDocument, width) == 84 && sizeof(ElementDocument) == 88);

// A page of a document: the game's object, its name hash (ElementNameCrc32) after the class table.
struct ElementPage {
  be<uint32_t> class_table;  // 0 delete, 3 PageChanged(new page, old page)
  be<uint32_t> name_hash;
};
static_assert(sizeof(ElementPage) == 8);

// An element of a page: the framework's timed container of child elements (its child links).
// The natives read the step length and walk the children by offset, so the layout is fixed.
struct ElementNode {
  be<uint32_t> class_table;
  be<uint32_t> name_id;
  ElementPtrVector links;      // ElementChildLink: the element's items, in order
  be<uint32_t> word20;         // 0 from construction; derived nodes' own
  be<float> clock;
  be<int32_t> step_length;     // clock units per step
  uint8_t flags;               // ElementNodeFlags; bits 0 to 5 are the derived nodes'
  uint8_t padding[3];
};
static_assert(offsetof(ElementNode, links) == 8 && offsetof(ElementNode, word20) == 20);
static_assert(offsetof(ElementNode, clock) == 24 && offsetof(ElementNode, step_length) == 28);
static_assert(offsetof(ElementNode, flags) == 32 && sizeof(ElementNode) == 36);
struct ElementNodeFlags {
  static constexpr uint8_t kRunning = 0x80;  // also set when a layer takes the node
  static constexpr uint8_t kActive = 0x40;
};

// The node of type 0: a screen whose children are its controls, one of them current.
// A screen or panel: the node of type 0 with its current control, the element it holds, the
// handlers that follow its activation (counted references, oldest first) and the layer nodes shown
// over it (the last on top; not owned).
struct ElementContainer {
  ElementNode node;
  be<uint32_t> current;  // the current child link, not owned; 0 for none
  be<uint32_t> held;     // not owned
  be<uint32_t> word_a;
  be<uint32_t> held_word;  // cleared with held
  be<uint32_t> handler_allocator;
  ElementPtrVector handlers;
  be<uint32_t> layer_allocator;
  ElementPtrVector layers;
};
static_assert(offsetof(ElementContainer, current) == 36 && offsetof(ElementContainer, held_word) == 48);
static_assert(offsetof(ElementContainer, handlers) == 56 && offsetof(ElementContainer, layers) == 72);
static_assert(sizeof(ElementContainer) == 84);

// An item: one child link of an element.
struct ElementChildLink {
  be<uint32_t> class_table;    // ElementLinkSlot
  be<uint32_t> name_id;
  be<uint32_t> target;         // the object the item shows (ElementTargetSlot)
  be<uint32_t> entries;        // ElementPtrVector of ElementChildEntry, or 0: its ElementList
  be<uint32_t> listener;       // the draw listener list (ElementPtrVector of counted references), or 0
  be<uint32_t> step_word;      // packed step state, top 15 bits cleared at construction
  uint8_t state;               // kLinkStateShown
  uint8_t flags;               // ElementLinkFlags
  uint8_t padding[2];
};
static_assert(offsetof(ElementChildLink, target) == 8 && offsetof(ElementChildLink, entries) == 12);
static_assert(offsetof(ElementChildLink, listener) == 16 && offsetof(ElementChildLink, step_word) == 20);
static_assert(offsetof(ElementChildLink, state) == 24 && offsetof(ElementChildLink, flags) == 25);
static_assert(sizeof(ElementChildLink) == 28);

inline constexpr uint8_t kLinkStateShown = 0x80;  // also the node's active bit, when passed on
// A control's state bits (the natives' names): kFocused is the control's highlighted state, kHighlighted its
// hovered state.
struct ElementLinkFlags {
  static constexpr uint8_t kHighlighted = 0x08;
  static constexpr uint8_t kFocused = 0x10;
  static constexpr uint8_t kPressed = 0x20;
  static constexpr uint8_t kEnabled = 0x40;
};

// The 12-bit child id (the key's frame number, signed) sits in the top bits of an entry's key word,
// the key's signed 4-bit ease value below it.
inline constexpr uint32_t kChildIdShift = 20;
inline constexpr uint32_t kChildIdMask = 0xFFF;
inline constexpr uint32_t kKeyEaseShift = 16;
inline constexpr uint32_t kKeyEaseMask = 0xF;

// An entry of an item's ElementList: a keyframe record with its key value (the drawable the
// natives reach), its action list (a pointer vector, or 0) and its key word.
struct ElementChildEntry {
  be<uint32_t> class_table;  // slot 0: the deleting destructor
  be<uint32_t> drawable;     // the key value (ElementDrawable), owned
  be<uint32_t> actions;      // ElementPtrVector of actions, or 0
  be<uint32_t> key_word;     // child id (frame number) in bits 20..31, ease value in 16..19
};
static_assert(offsetof(ElementChildEntry, drawable) == 4 && offsetof(ElementChildEntry, actions) == 8);
static_assert(offsetof(ElementChildEntry, key_word) == 12 && sizeof(ElementChildEntry) == 16);
// The signed frame number of a key word.
constexpr int32_t ElementKeyFrame(uint32_t key_word) { return int32_t(key_word) >> kChildIdShift; }

inline constexpr uint32_t kDrawableParams = 5;  // parameter 5, then 1 to 4
inline constexpr uint32_t kCornerColours = 4;
struct ElementDrawable {
  be<uint32_t> class_table;  // ElementDrawableSlot
  be<uint32_t> colour;
  ElementRect16 rect;
  be<float> param5;
  be<float> param1;
  be<float> param2;
  be<float> param3;
  be<float> param4;
  be<uint32_t> corner_colours[kCornerColours];
};
static_assert(offsetof(ElementDrawable, rect) == 8 && offsetof(ElementDrawable, param5) == 16);
static_assert(offsetof(ElementDrawable, param4) == 32 && offsetof(ElementDrawable, corner_colours) == 36);
static_assert(sizeof(ElementDrawable) == 52);

// A holder of one kind-5 part that refers to an object (a game class derives from it; the markup
// reader fills it): the part's address, the part, the target, the link's kind and its modes.
struct ElementPartHolder {
  be<uint32_t> class_table;
  be<uint32_t> part_address;  // of part, always
  ElementDrawable part;
  be<uint32_t> target;
  uint8_t kind;   // category 13
  uint8_t modes;  // mode A in bits 4 to 7, mode B in bits 0 to 3
  uint8_t padding66[2];
};
static_assert(offsetof(ElementPartHolder, part) == 8 && offsetof(ElementPartHolder, target) == 60);
static_assert(offsetof(ElementPartHolder, modes) == 65 && sizeof(ElementPartHolder) == 68);

// Colour words keep their top byte: the setters write the three lower bytes.
inline constexpr uint32_t kColourKeptMask = 0xFF000000;

// Every target starts with its class table.
struct ElementTarget {
  be<uint32_t> class_table;  // ElementTargetSlot
};

// A picture's pending overrides, applied in this order to the working copy of its part when it is
// drawn: u scale (parameter 1), v scale (2), u offset (3), v offset (4), the position, the angle
// (parameter 5), width and height. The setters mark the position with 0x30 and the size with 0x180.
struct ImageOverrideFlags {
  static constexpr uint32_t kUScale = 0x1;
  static constexpr uint32_t kVScale = 0x2;
  static constexpr uint32_t kUOffset = 0x4;
  static constexpr uint32_t kVOffset = 0x8;
  static constexpr uint32_t kPosition = 0x10;
  static constexpr uint32_t kAngle = 0x40;
  static constexpr uint32_t kWidth = 0x80;
  static constexpr uint32_t kHeight = 0x100;
};
struct PictureOverrideFlags {
  static constexpr uint32_t kParam1 = ImageOverrideFlags::kUScale;
  static constexpr uint32_t kParam2 = ImageOverrideFlags::kVScale;
  static constexpr uint32_t kParam3 = ImageOverrideFlags::kUOffset;
  static constexpr uint32_t kParam4 = ImageOverrideFlags::kVOffset;
  static constexpr uint32_t kPosition = 0x30;
  static constexpr uint32_t kParam5 = ImageOverrideFlags::kAngle;
  static constexpr uint32_t kSize = ImageOverrideFlags::kWidth | ImageOverrideFlags::kHeight;
};

// The picture (kind 5), the game's class on the part holder: the holder's part is the picture's
// (rectangle, angle, scales, offsets, corner colours), the object it refers to is the image shown
// (an InterfaceImage: a document page, or the image a script gives), its kind byte the draw mode and
// its modes the two addressing codes; the overrides scripts set follow it.
struct ImageElement {
  ElementPartHolder holder;
  be<uint32_t> override_flags;  // ImageOverrideFlags, cleared by the draw
  be<float> u_scale;   // parameter 1
  be<float> v_scale;   // parameter 2
  be<float> u_offset;  // parameter 3
  be<float> v_offset;  // parameter 4
  be<int32_t> position_x;
  be<int32_t> position_y;
  be<int32_t> width;
  be<int32_t> height;
  be<float> angle;  // parameter 5
};
static_assert(offsetof(ImageElement, override_flags) == 68 && offsetof(ImageElement, u_scale) == 72);
static_assert(offsetof(ImageElement, position_x) == 88 && offsetof(ImageElement, width) == 96);
static_assert(offsetof(ImageElement, angle) == 104 && sizeof(ImageElement) == 108);

// The listener the owner shares among the entries of elements.
struct InterfaceListener {
  be<uint32_t> class_table;
  be<uint32_t> count;  // IntrusiveRefCounted
  uint8_t flag;        // 1 on creation
  uint8_t padding[3];
  be<uint32_t> second_table;  // its ScriptedObjectBase
};
static_assert(offsetof(InterfaceListener, count) == 4 && offsetof(InterfaceListener, flag) == 8);
static_assert(offsetof(InterfaceListener, second_table) == 12 && sizeof(InterfaceListener) == 16);

// Class-table slots, as the framework's classes order them.
enum ElementTargetSlot : uint32_t {
  kTargetSlotDelete = 0,
  kTargetSlotKeyDown = 1,
  kTargetSlotKeyUp = 2,
  kTargetSlotKind = 3,     // a list box answers 10
  kTargetSlotBounds = 4,   // into a zeroed ElementRect16
  kTargetSlotRunning = 5,  // the node's 0/1 running state
  kTargetSlotAdvance = 6,  // clock, elapsed time
  kTargetSlotClock = 7,    // a new clock
  kTargetSlotEnabledChanged = 8,
  // The list box's further handlers, each (list box, host element, event record).
  kTargetSlotCommand = 9,
  kTargetSlotPress = 10,
  kTargetSlotRelease = 11,
  kTargetSlotMove = 12,
  kTargetSlotLeave = 13,
  kTargetSlotFocusChange = 14,  // (list box, host element)
  kTargetSlotDraw = 15,         // draws the target with the drawing state; 0 for none
  kTargetSlotReleaseHeld = 16,  // (target, element) a container lets go of its held element; 0 for none
  kTargetSlotForwardValue = 17,  // (target, element, value) a value the element hands on
  kTargetSlotEnter = 18,         // (target, element) the pointer came over the element
  kTargetSlotAccept = 19,        // (target, visitor) reads the target's record; 0 for none
};
enum ElementLinkSlot : uint32_t {
  kLinkSlotDelete = 0,
  kLinkSlotVisualState = 2,  // the look its state gives
  kLinkSlotGainFocus = 3,  // also after a list box moved its selection
  kLinkSlotLoseFocus = 4,
  kLinkSlotActivate = 5,   // command keys 13 and 47, a row click
  kLinkSlotCancel = 6,     // command keys 27, 48 and 52
  kLinkSlotSetChecked = 7,  // check boxes and radio buttons
};
// A part's move to a point sits after the part operations (1 is its Read, 2 to 5 its tween,
// assignment, move by an offset and offset query).
enum ElementDrawableSlot : uint32_t { kDrawableSlotDelete = 0, kDrawableSlotDraw = 2, kDrawableSlotMoveTo = 6 };
// A picture's image (InterfaceImage) shows a texture through its slot 1 (texture, 1).
enum ElementPictureSlot : uint32_t { kPictureSlotDelete = 0, kPictureSlotShowTexture = 1 };
// The link source's operations the framework calls (the list box's client base has the same).
enum ElementLinkSourceSlot : uint32_t {
  kLinkSourceSlotGetLink = 1,
  kLinkSourceSlotSetLink = 2,    // (source, element id) from the record's link
  kLinkSourceSlotSetLinked = 3,  // (source, element)
  // (source) after a new text, when an element is linked: the list box's range update. A text's
  // second base takes the range's position there, so a new text resets its range directly.
  kLinkSourceSlotResetRange = 5,
};

}  // namespace tarn::ui
