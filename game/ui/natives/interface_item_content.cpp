/*
 * Lets callers change interface content by id: text, pictures, the selected button, layers and
 * listeners. An id is looked up in the element owner and the target's kind is checked before its
 * fields are used; failure gives 0 and success 1. Two shared lists carry state between calls. The
 * texture binding list holds a reference to each texture put on a picture until
 * TextureBindingListClear, and the image source list remembers a picture's image until
 * ImageRefRestore hands it back.
 */
#include "game/ui/natives/interface_item_content.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/core/ref_counted16.h"
#include "game/render/interface_startup.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_container.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/interface_image.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/string_routines.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_table{"ui.interface_listener_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_second_table{"ui.interface_listener_second_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_base_table{"ui.interface_listener_base_table"};

namespace {

constexpr uint32_t kDeleteFlag = 1;
constexpr uint32_t kGuestPageBytes = 4096;
// Room for kWideTextLimit characters of two bytes and the terminating zero.
constexpr uint32_t kWideTextBytes = (kWideTextLimit + 1) * 2;

uint32_t Owner() { return *render::g_element_owner; }

// The item of the id when its target has the kind, else 0.
uint32_t ItemOfKind(uint32_t item_id, uint32_t kind) {
  const uint32_t owner = Owner();
  const uint32_t item = owner != 0 ? PtrVectorAtChecked(owner, item_id) : 0;
  if (item == 0) return 0;
  const uint32_t target = GuestRef<ElementChildLink>(item).target;
  return target != 0 && TargetKind(target) == kind ? item : 0;
}

uint32_t TargetOf(uint32_t item) { return GuestRef<ElementChildLink>(item).target; }

// The image a picture shows, 0 for none.
uint32_t PicturePartOf(uint32_t target) { return GuestRef<ImageElement>(target).holder.target; }

// The count is the object's first 16 bits. Each reference added here is given back through a
// release, by the list or holder that took it.
void AddReference16(uint32_t object) {
  be<uint16_t>& count = GuestRef<be<uint16_t>>(object);
  count = uint16_t(count + 1);
}

int32_t LayerAdd(uint32_t element_id, uint32_t tag, uint32_t layer_offset) {
  const uint32_t owner = Owner();
  const uint32_t element = owner != 0 ? PtrVectorAtCheckedB(owner, element_id) : 0;
  if (element == 0) return 0;
  // Layers hold screens: another node's fields past the node would be read and written there.
  if (ElementCallSlot<uint32_t>(element, kNodeSlotType) != kNodeTypeContainer) return 0;
  // The tag is reduced to 0 or 1 before it is narrowed: a plain cast to a byte would turn a tag of
  // 256 into 0.
  ElementLayerStackPush(owner + layer_offset, element, uint8_t(tag != 0 ? 1 : 0), 0);
  return 1;
}

}  // namespace

// Each byte becomes one 16-bit character with the same value, so 0xE9 becomes 0x00E9 and
// multi-byte sequences are not joined. Text past kWideTextLimit is cut. The destination needs room
// for the terminator as well, which the returned length leaves out.
uint32_t InterfaceWidenText(uint32_t narrow, uint32_t wide) {
  uint32_t n = 0;
  for (; n < kWideTextLimit; ++n) {
    // One check per page: the scan stops at the first byte that is not there.
    const uint32_t at = narrow + n;
    // For text at 0x1FFE the check runs at n = 0 and again at n = 2, where the address reaches
    // 0x2000.
    if ((n == 0 || (at & (kGuestPageBytes - 1)) == 0) &&
        !orvix::console::GuestRangeOk(*orvix::memory::Memory::active(), at, 1)) {
      break;
    }
    const uint8_t c = GuestRef<uint8_t>(at);
    if (c == 0) break;
    GuestRef<be<uint16_t>>(wide + 2 * n) = c;
  }
  GuestRef<be<uint16_t>>(wide + 2 * n) = 0;
  return n;
}

// Takes the text element itself, not an item, and does not check its kind; the caller must have
// done so.
void InterfaceTextSetWide(uint32_t text_target, uint32_t wide_text) {
  const uint32_t length = orvix::console::GuestWcslen(wide_text);
  ElementWideStringAssign(text_target + uint32_t(offsetof(ElementText, text)), wide_text, length);
  // Directly: the second base's slot 5 is where the range tells the text its position.
  if (GuestRef<ElementText>(text_target).scroll_source != 0u) ElementTextResetLinkedRange(text_target);
}

// The target must be an ElementTextBehavior, since the label is written at a fixed offset within
// it.
void InterfaceEntrySetLabel(uint32_t entry_target, uint32_t wide_text) {
  const uint32_t length = orvix::console::GuestWcslen(wide_text);
  // The behaviour's default text: what its children show while they draw.
  ElementWideStringAssign(entry_target + uint32_t(offsetof(ElementTextBehavior, default_text)), wide_text, length);
}

int32_t InterfaceItemSetText(uint32_t item_id, uint32_t narrow_text) {
  const uint32_t item = ItemOfKind(item_id, kElementKindText);
  if (item == 0) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t wide = frame.Allocate(kWideTextBytes);
  // The lock lasts until the return, so it covers both the new text and the reset of a linked
  // range.
  OwnerTextLock lock(Owner());
  InterfaceWidenText(narrow_text, wide);
  InterfaceTextSetWide(TargetOf(item), wide);
  return 1;
}

// Adds a row to the block: rows from earlier calls are not removed here.
int32_t InterfaceItemSetBlockText(uint32_t item_id, uint32_t narrow_text) {
  const uint32_t item = ItemOfKind(item_id, kElementKindTextBlock);
  if (item == 0) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t wide = frame.Allocate(kWideTextBytes);
  InterfaceWidenText(narrow_text, wide);
  OwnerTextLock lock(Owner());
  ElementListBoxAddRow(TargetOf(item), wide, 0);
  return 1;
}

// A texture of 0 takes the picture's texture away and lists nothing. Setting an item twice lists
// it twice, each entry with its own reference, and the clear gives back both.
int32_t InterfaceItemSetTexture(uint32_t item_id, uint32_t texture) {
  const uint32_t item = ItemOfKind(item_id, kElementKindPictureShape);
  if (item == 0) return 0;
  const uint32_t part = PicturePartOf(TargetOf(item));
  if (part == 0) return 0;
  PictureShowTexture(part, texture);
  if (texture != 0) {
    // The reference goes with the entry: without room for one the texture is shown unlisted.
    if (const uint32_t entry = render::TextureBindingAppend(); entry != 0) {
      GuestRef<render::TextureBindingEntry>(entry) = {item, texture};
      AddReference16(texture);
    }
  }
  InterfaceImage& p = GuestRef<InterfaceImage>(part);
  // The size comes from the texture the part now holds, not from the argument; if it holds none,
  // the old width and height stay.
  if (p.texture != 0u) {
    const render::TextureRecord& shown = GuestRef<render::TextureRecord>(p.texture);
    p.base.width = shown.width;
    p.base.height = shown.height;
  }
  ElementSpriteMoveScaleX(part, kInterfaceRectZero);
  ElementSpriteMoveScaleY(part, kInterfaceRectZero);
  ElementSpriteSetSizeScaleX(part, kInterfaceRectOne);
  ElementSpriteSetSizeScaleY(part, kInterfaceRectOne);
  return 1;
}

// Takes each texture off its picture before giving up the list's reference, so that no picture is
// left showing a texture this release may free. Only the count is reset; the storage stays for the
// next entries.
void TextureBindingListClear() {
  InterfaceList& l = *render::g_texture_binding_list;
  constexpr uint32_t kEntry = sizeof(render::TextureBindingEntry);
  for (uint32_t i = 0; i < l.count; ++i) {
    const render::TextureBindingEntry e = GuestRef<render::TextureBindingEntry>(l.data + i * kEntry);
    const uint32_t target = e.owner != 0u ? uint32_t(GuestRef<ElementChildLink>(e.owner).target) : 0;
    const uint32_t part = target != 0 ? PicturePartOf(target) : 0;
    if (part != 0) PictureShowTexture(part, 0);
    // Any kind of texture record can be bound: the release that serves them all.
    render::TextureRecordRelease(e.texture);
  }
  l.count = 0u;
}

// Remembers the picture's current image under its target, which is the key ImageRefRestore looks
// for. A picture without an image is listed too, with 0 and no reference.
int32_t InterfaceItemAddImageSource(uint32_t item_id) {
  const uint32_t item = ItemOfKind(item_id, kElementKindPictureShape);
  if (item == 0) return 0;
  const uint32_t target = TargetOf(item);
  const uint32_t part = PicturePartOf(target);
  if (part == 0) return 0;
  const uint32_t list = g_image_source_list.address();
  InterfaceList& l = *g_image_source_list;
  const uint32_t count = l.count;
  if (count == l.word4) {
    // word4 serves as the capacity. A count of 0xFFFFFFFF is refused because count + 1 would wrap
    // to 0. If growing fails, the list keeps its count and no reference is taken.
    if (count == 0xFFFFFFFFu || !ImageSourceListGrow(list, DoubledCapacity(l.word4, count + 1))) return 0;
  }
  const uint32_t image = GuestRef<InterfaceImage>(part).object;
  GuestRef<ImageSourceEntry>(l.data + count * uint32_t(sizeof(ImageSourceEntry))) = {image, target};
  l.count = count + 1;
  if (image != 0) AddReference16(image);
  return 1;
}

// The new image gains its reference and is stored before the old one is released, so the holder
// does not point at a released image at any step.
void ImageRefAssign(uint32_t holder, uint32_t image) {
  be<uint32_t>& slot = GuestRef<be<uint32_t>>(holder);
  const uint32_t old = slot;
  if (old == image) return;
  if (image != 0) AddReference16(image);
  slot = image;
  if (old != 0) core::RefCounted16Release(old);
}

// Handles the first entry with the key and removes it, so a target listed twice needs two calls.
// Without a match the holder is left alone.
void ImageRefRestore(uint32_t holder, uint32_t key) {
  InterfaceList& l = *g_image_source_list;
  const uint32_t count = l.count;
  for (uint32_t i = 0; i < count; ++i) {
    ImageSourceEntry& e = GuestRef<ImageSourceEntry>(l.data + i * uint32_t(sizeof(ImageSourceEntry)));
    if (e.target != key) continue;
    const uint32_t image = e.image;
    ImageRefAssign(holder, image);
    // The list's own reference ends here. If the holder held another image, a count of 3 rises to
    // 4 in the assignment and returns to 3: the reference has in effect moved from the list to the
    // holder.
    if (image != 0) core::RefCounted16Release(image);
    // The last entry fills the gap, so order is not kept: removing index 1 of 5 copies entry 4
    // there and leaves 4 entries. If the match is the last entry, it is copied onto itself.
    e = GuestRef<ImageSourceEntry>(l.data + (count - 1) * uint32_t(sizeof(ImageSourceEntry)));
    l.count = count - 1;
    return;
  }
}

// Modes 0 and 1 disable or enable the button's link in the container; mode 2 makes it current and
// takes focus from the others. Other modes change nothing. The result is 1 once the ids and the
// button are valid, even if no link in the container matched.
int32_t InterfaceContainerSelect(uint32_t container_id, uint32_t item_id, uint8_t mode) {
  const uint32_t owner = Owner();
  if (owner == 0) return 0;
  const uint32_t container = PtrVectorAtCheckedB(owner, container_id);
  const uint32_t item = PtrVectorAtChecked(owner, item_id);
  if (container == 0 || item == 0) return 0;
  const uint32_t shown = TargetOf(item);
  if (shown == 0 || TargetKind(shown) != kElementKindButton) return 0;
  const uint32_t links = container + uint32_t(offsetof(ElementNode, links));
  for (uint32_t i = PtrVectorSize(links); i-- > 0;) {
    const uint32_t link = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(links).begin + 4 * i);
    if (link == 0) continue;
    ElementChildLink& l = GuestRef<ElementChildLink>(link);
    // The item and the container may reach the button through different links, so the targets are
    // compared, not the links.
    if (l.target == shown) {
      // An inactive, hidden or already focused link is passed over in every mode, so a focused
      // button cannot be disabled this way.
      if (ElementIsActive(link) == 0 || (l.state & kLinkStateShown) == 0 || (l.flags & ElementLinkFlags::kFocused) != 0) {
        continue;
      }
      if (mode == 0 || mode == 1) {
        ElementSetEnabled(link, mode);
      } else if (mode == 2) {
        GuestRef<ElementContainer>(container).current = link;
        ElementContainerSetCurrent(container, link);
      }
    } else if (mode == 2) {
      constexpr uint8_t kFocusedEnabled = ElementLinkFlags::kFocused | ElementLinkFlags::kEnabled;
      // Both bits must be set, hence the comparison with the whole mask; a link that is focused
      // but not enabled is left as it is.
      if ((l.flags & kFocusedEnabled) == kFocusedEnabled && ElementIsActive(link) != 0) LinkLoseFocus(link);
    }
  }
  return 1;
}

int32_t InterfaceDrawLayerAdd(uint32_t element_id, uint32_t tag, uint8_t top) {
  return LayerAdd(element_id, tag,
                  top != 0 ? offsetof(ElementOwner, top_draw_layer) : offsetof(ElementOwner, base_draw_layer));
}

// Drawing and input use separate stacks: a screen put only in a draw layer is drawn but gets no
// keys from the input layers.
int32_t InterfaceInputLayerAdd(uint32_t element_id, uint32_t tag, uint8_t top) {
  return LayerAdd(element_id, tag,
                  top != 0 ? offsetof(ElementOwner, top_input_layer) : offsetof(ElementOwner, base_input_layer));
}

// One listener serves all the elements attached here, made at the first call and kept by the
// owner. If it cannot be allocated, the call still returns 1 with nothing attached, and a later
// call tries again.
int32_t InterfaceElementAttachListener(uint32_t element_id) {
  const uint32_t owner = Owner();
  const uint32_t element = owner != 0 ? PtrVectorAtCheckedB(owner, element_id) : 0;
  if (element == 0) return 0;
  const uint32_t field = owner + uint32_t(offsetof(ElementOwner, shared_listener));
  if (GuestRef<ElementOwner>(owner).shared_listener == 0u) {
    const uint32_t block = orvix::console::GuestMalloc(sizeof(InterfaceListener));
    if (block != 0) {
      GuestRef<InterfaceListener>(block) = {g_interface_listener_table.address(), 0u, 1, {},
                                            g_interface_listener_second_table.address()};
    }
    core::RefPtrAssign(field, block);
  }
  // A further reference, handed to the container's children.
  const uint32_t listener = GuestRef<ElementOwner>(owner).shared_listener;
  if (listener == 0) return 1;
  ElementRefAdd(listener);
  ElementContainerAddListener(element, listener);
  return 1;
}

// Puts the base classes' tables back, the second base first, as a C++ destructor does, and frees
// the block only when bit 0 of flags is set.
uint32_t InterfaceListenerDestroy(uint32_t listener, uint32_t flags) {
  InterfaceListener& l = GuestRef<InterfaceListener>(listener);
  l.second_table = g_scripted_object_base_table.address();
  l.class_table = g_interface_listener_base_table.address();
  if ((flags & kDeleteFlag) != 0) orvix::console::GuestFree(listener);
  return listener;
}
TARN_GUEST_FUNCTION(InterfaceListenerDestroy);

// A delete through the second table arrives with the address of second_table, inside the block. It
// is moved back to the object's start, since the heap must be given the address it handed out.
uint32_t InterfaceListenerDestroyThunk(uint32_t second_base, uint32_t flags) {
  return InterfaceListenerDestroy(second_base - uint32_t(offsetof(InterfaceListener, second_table)), flags);
}
TARN_GUEST_FUNCTION(InterfaceListenerDestroyThunk);

void InterfaceListenerTablesStaticInit() {
  *g_interface_listener_table = {};
  *g_interface_listener_second_table = {};
  *g_interface_listener_base_table = {};
  // Each table gets the delete that fits the address its callers hold: the object's start here,
  // the second base's below. The base table is left all zero by this function.
  g_interface_listener_table->slots[0] = TARN_GUEST_ADDRESS(InterfaceListenerDestroy);
  g_interface_listener_second_table->slots[0] = TARN_GUEST_ADDRESS(InterfaceListenerDestroyThunk);
}
TARN_GUEST_FUNCTION(InterfaceListenerTablesStaticInit);

}  // namespace tarn::ui
