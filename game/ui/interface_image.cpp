/*
 * Manages images that hold counted references to a texture and an engine object. An image gets its
 * texture from an id in text, from a caller or from another image, and its object directly or out
 * of the keyed object table; each filled field stands for one reference. Constructor and
 * destructor keep the image on the global list, which InterfaceCollectorStep walks together with
 * the interface records and the keyed table. The counts stay balanced only if the texture and
 * object fields are changed through the functions here.
 */
#include "game/ui/interface_image.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/render/frame_step_records.h"
#include "game/render/interface_startup.h"
#include "game/render/material_set.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<core::U32Vector> g_interface_image_list{"ui.interface_image_list"};
bridge::PlacedGuestGlobal<KeyedObjectTable> g_keyed_object_table{"ui.keyed_object_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_image_table{"ui.interface_image_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_image_base_table{"ui.element_image_base_table"};

namespace {

// The registry adds the reference that the image then owns, which is why InterfaceImageLoad does
// not call TextureAddRef.
constexpr uint32_t kAcquireAddReference = 0x2;
constexpr uint32_t kFreeFlag = 0x1;
constexpr char kImageIdFormat[] = "%d";

InterfaceImage& Image(uint32_t image) { return GuestRef<InterfaceImage>(image); }

// Null is accepted, so callers can clear a texture field with the same code that fills it.
void TextureAddRef(uint32_t texture) {
  if (texture == 0) return;
  auto& t = GuestRef<render::TextureRecord>(texture);
  t.ref_count = uint16_t(t.ref_count + 1);
}

// Engine objects count their references in their first 16 bits, as textures do.
void ObjectAddRef(uint32_t object) {
  if (object == 0) return;
  auto& count = GuestRef<be<uint16_t>>(object);
  count = uint16_t(count + 1);
}

float Ratio(int32_t numerator, uint32_t denominator) {
  return denominator == 0 ? 0.0f : float(numerator) / float(denominator);
}

}  // namespace

void InterfaceImageTablesStaticInit() {
  // Only these three slots are written; the rest of the table keeps what it holds.
  g_interface_image_table->slots[kImageSlotDelete] = TARN_GUEST_ADDRESS(InterfaceImageDelete);
  g_interface_image_table->slots[kImageSlotTexture] = TARN_GUEST_ADDRESS(InterfaceImageTexture);
  // A picture shows a texture through its image.
  g_interface_image_table->slots[kPictureSlotShowTexture] = TARN_GUEST_ADDRESS(InterfaceImageSetTexture);
}
TARN_GUEST_FUNCTION(InterfaceImageTablesStaticInit);

float ElementRectWidthRatio(uint32_t image) {
  const ElementImageBase& b = GuestRef<ElementImageBase>(image);
  return Ratio(int32_t(b.right) - int32_t(b.left), b.width);
}
float ElementRectHeightRatio(uint32_t image) {
  const ElementImageBase& b = GuestRef<ElementImageBase>(image);
  return Ratio(int32_t(b.bottom) - int32_t(b.top), b.height);
}
float ElementRectLeftRatio(uint32_t image) {
  const ElementImageBase& b = GuestRef<ElementImageBase>(image);
  return Ratio(b.left, b.width);
}
float ElementRectTopRatio(uint32_t image) {
  const ElementImageBase& b = GuestRef<ElementImageBase>(image);
  return Ratio(b.top, b.height);
}

uint32_t InterfaceImageCreate() {
  const uint32_t image = orvix::console::GuestMalloc(sizeof(InterfaceImage));
  return image != 0 ? InterfaceImageCtor(image) : 0;
}
TARN_GUEST_FUNCTION(InterfaceImageCreate);

uint32_t InterfaceImageCtor(uint32_t image) {
  InterfaceImage& i = Image(image);
  // Clears the rectangle and the size too, so the ratio operations answer 0 until both are set.
  i.base = ElementImageBase{};
  i.base.class_table = g_element_image_base_table.address();
  // Both references are cleared before the image joins the list, because the collector follows
  // these fields in each listed image.
  i.texture = 0;
  i.object = 0;
  // Replaces the base table written above, so the image's own operations apply from here on.
  i.base.class_table = g_interface_image_table.address();
  InterfaceListAppend(g_interface_image_list.address(), image);
  return image;
}

uint32_t InterfaceImageDelete(uint32_t image, uint32_t flags) {
  InterfaceImageDtor(image);
  // Without this bit the image is only torn down and its memory stays with the caller.
  if (flags & kFreeFlag) orvix::console::GuestFree(image);
  return image;
}
TARN_GUEST_FUNCTION(InterfaceImageDelete);

void InterfaceImageDtor(uint32_t image) {
  InterfaceImage& i = Image(image);
  i.base.class_table = g_interface_image_table.address();
  if (const uint32_t t = i.texture; t != 0) render::TextureDropRef(t);
  if (const uint32_t o = Image(image).object; o != 0) render::RefObjectRelease(o);
  InterfaceListRemove(g_interface_image_list.address(), image);
  // The references are given back and the image is off the list; with the base table in place,
  // calls through the class table no longer reach the image operations.
  Image(image).base.class_table = g_scripted_object_base_table.address();
}

uint32_t InterfaceImageTexture(uint32_t image) { return Image(image).texture; }
TARN_GUEST_FUNCTION(InterfaceImageTexture);

void InterfaceImageLoad(uint32_t image, uint32_t, uint32_t, uint32_t text) {
  bridge::GuestStackFrame frame;
  // GuestSscanf takes guest addresses, so the three bytes of the format, terminator included, are
  // copied into the guest frame.
  const uint32_t format = frame.Allocate(sizeof(kImageIdFormat));
  for (uint32_t k = 0; k < sizeof(kImageIdFormat); ++k) GuestRef<char>(format + k) = kImageIdFormat[k];
  auto id = frame.Local<be<int32_t>>();
  *id = -1;
  // The text "42" asks for texture 42; a text that does not start with a number leaves -1, which
  // goes to the registry as 0xFFFFFFFF.
  orvix::console::GuestSscanf(text, format, id.address());
  // The acquire writes the new texture over the field: the reference held there goes first.
  if (const uint32_t old = Image(image).texture; old != 0) {
    // Cleared before the drop, so the field does not name a texture whose reference is already
    // gone.
    Image(image).texture = 0;
    render::TextureDropRef(old);
  }
  core::RegistryAcquireByIdOfKind(uint32_t(int32_t(*id)), render::kTextureResourceType, kAcquireAddReference, 0,
                                  image + uint32_t(offsetof(InterfaceImage, texture)));
}
TARN_GUEST_FUNCTION(InterfaceImageLoad);

void InterfaceImageSetTexture(uint32_t image, uint32_t texture) {
  const uint32_t old = Image(image).texture;
  // Setting the texture already held must change nothing: without this return, the drop below
  // could take its last reference before the new one is added.
  if (texture == old) return;
  if (old != 0) render::TextureDropRef(old);
  Image(image).texture = texture;
  TextureAddRef(texture);
}
TARN_GUEST_FUNCTION(InterfaceImageSetTexture);

void InterfaceImageSetObject(uint32_t image, uint32_t object) {
  const uint32_t old = Image(image).object;
  // InterfaceImageTakeObject relies on this return when the image already holds the object: no
  // reference is added then.
  if (object == old) return;
  if (old != 0) render::RefObjectRelease(old);
  Image(image).object = object;
  ObjectAddRef(object);
}

// Moves the first entry with this key out of the table and into the image. A key that is not found
// leaves both unchanged.
void InterfaceImageTakeObject(uint32_t image, uint32_t key) {
  KeyedObjectTable& t = *g_keyed_object_table;
  for (uint32_t i = 0; i < t.count; ++i) {
    const uint32_t entry = t.data + i * uint32_t(sizeof(KeyedObjectEntry));
    if (GuestRef<KeyedObjectEntry>(entry).key != key) continue;
    const uint32_t object = GuestRef<KeyedObjectEntry>(entry).object;
    InterfaceImageSetObject(image, object);
    // Gives back the table's own reference. An object held only by the table goes from 1 to 2 in
    // InterfaceImageSetObject and back to 1 here; if the image held it already, the count goes
    // from 2 to 1.
    if (object != 0) render::RefObjectRelease(object);
    KeyedObjectTable& after = *g_keyed_object_table;
    const uint32_t last = after.count - 1;
    // The last entry fills the gap, so the table's order is not kept: of 3 entries, taking entry 0
    // moves entry 2 there and leaves a count of 2. Data and count are read anew after the release
    // rather than carried across it.
    GuestRef<KeyedObjectEntry>(after.data + i * uint32_t(sizeof(KeyedObjectEntry))) =
        GuestRef<KeyedObjectEntry>(after.data + last * uint32_t(sizeof(KeyedObjectEntry)));
    after.count = last;
    return;
  }
}

void InterfaceImageShareTexture(uint32_t image, uint32_t from, uint32_t replaced) {
  const uint32_t held = Image(image).texture;
  // A texture that the image has in common with replaced is given up, which makes room for the one
  // of from; a different texture is kept, and from is then ignored.
  if (replaced != 0 && replaced != image && held != 0 && Image(replaced).texture == held) {
    render::TextureDropRef(held);
    Image(image).texture = 0;
  }
  // With from 0 the image stays without a texture after the drop above. If from shows none, t is 0
  // and no reference is added.
  if (Image(image).texture == 0 && from != 0) {
    const uint32_t t = Image(from).texture;
    Image(image).texture = t;
    TextureAddRef(t);
  }
}

void InterfaceImageGetSize(uint32_t out, uint32_t image) {
  const uint32_t t = Image(image).texture;
  // The caller provides room for two 16-bit words: width, then height.
  be<uint16_t>* size = &GuestRef<be<uint16_t>>(out);
  if (t == 0) {
    size[0] = 0;
    size[1] = 0;
    return;
  }
  const render::TextureRecord& r = GuestRef<render::TextureRecord>(t);
  size[0] = r.width.get();
  size[1] = r.height.get();
}

void KeyedObjectTableReserve(uint32_t n) {
  KeyedObjectTable& t = *g_keyed_object_table;
  // 0x1FFFFFFF entries of 8 bytes still fit in 32 bits; for 0x20000000 the size passed below would
  // wrap to 0.
  if (uint64_t(n) * sizeof(KeyedObjectEntry) > 0xFFFFFFFFu) return;
  const uint32_t data = core::HeapReallocLocked(t.data, n * uint32_t(sizeof(KeyedObjectEntry)));
  // Null counts as a failure only if entries were asked for, and the table's fields then stay as
  // they were. With n 0 it is accepted, and capacity and count become 0.
  if (data == 0 && n != 0) return;
  t.data = data;
  t.capacity = n;
  if (t.count > n) t.count = n;
}

void InterfaceCollectorStep() {
  core::ShortArray& records = *render::g_interface_record_list;
  // The array's address is relocated before its entries are read, and each entry's address before
  // it is marked; the two walks below keep the same order.
  if (const uint32_t data = core::GcRelocateField(records.data); data >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < records.count; ++i) {
      InterfaceRecord264& r = GuestRef<InterfaceRecord264>(data + i * uint32_t(sizeof(InterfaceRecord264)));
      if (const uint32_t block = core::GcRelocateField(r.block); block >= core::kGcPlainNumberLimit) render::GcMarkBlock(block);
    }
  }
  core::U32Vector& images = *g_interface_image_list;
  if (const uint32_t data = core::GcRelocateField(images.data); data >= core::kGcPlainNumberLimit) {
    for (int32_t i = 0; i < images.count; ++i) {
      const uint32_t image = core::GcRelocateField(GuestRef<be<uint32_t>>(data + 4 * uint32_t(i)));
      if (image < core::kGcPlainNumberLimit) continue;
      InterfaceImage& im = Image(image);
      if (const uint32_t t = core::GcRelocateField(im.texture); t >= core::kGcPlainNumberLimit) render::GcMarkBlock(t);
      if (const uint32_t o = core::GcRelocateField(Image(image).object); o >= core::kGcPlainNumberLimit) {
        // Engine objects are marked with a different call than textures and record blocks, here
        // and for the keyed table.
        render::GcMarkObjectB(o);
      }
    }
  }
  KeyedObjectTable& keyed = *g_keyed_object_table;
  if (const uint32_t data = core::GcRelocateField(keyed.data); data >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < keyed.count; ++i) {
      KeyedObjectEntry& e = GuestRef<KeyedObjectEntry>(data + i * uint32_t(sizeof(KeyedObjectEntry)));
      if (const uint32_t o = core::GcRelocateField(e.object); o >= core::kGcPlainNumberLimit) render::GcMarkObjectB(o);
    }
  }
}

}  // namespace tarn::ui
