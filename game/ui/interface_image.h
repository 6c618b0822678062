// The game's interface images: the framework's image base with the engine texture it shows and,
// optionally, an engine object whose materials supply the texture; every live image on one
// global list for the collector. The keyed object table hands prepared engine objects to images
// by key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The framework's image base: the picture's area on its texture and the texture's size, texels.
struct ElementImageBase {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> base_word;
  orvix::be<int16_t> left;
  orvix::be<int16_t> right;
  orvix::be<int16_t> top;
  orvix::be<int16_t> bottom;
  orvix::be<uint16_t> width;
  orvix::be<uint16_t> height;
};
static_assert(offsetof(ElementImageBase, left) == 8 && offsetof(ElementImageBase, width) == 16);
static_assert(sizeof(ElementImageBase) == 20);

struct InterfaceImage {
  ElementImageBase base;
  orvix::be<uint32_t> texture;  // render::TextureRecord, one reference held; 0 = none
  orvix::be<uint32_t> object;   // engine object (RefCounted16), one reference held; 0 = none
};
static_assert(offsetof(InterfaceImage, texture) == 20 && offsetof(InterfaceImage, object) == 24);
static_assert(sizeof(InterfaceImage) == 28);

// Image class operations.
enum InterfaceImageSlot : uint32_t { kImageSlotDelete = 0, kImageSlotTexture = 4 };

struct KeyedObjectEntry {
  orvix::be<uint32_t> object;  // engine object, one reference held
  orvix::be<uint32_t> key;
};
static_assert(sizeof(KeyedObjectEntry) == 8);

// {data, capacity, count}, u32 each.
struct KeyedObjectTable {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(KeyedObjectTable) == 12);

// A record of InterfaceRecordList264: its 65th word refers to a game-heap block.
struct InterfaceRecord264 {
  orvix::be<uint32_t> words[64];
  orvix::be<uint32_t> block;
  orvix::be<uint32_t> tail;
};
static_assert(offsetof(InterfaceRecord264, block) == 256 && sizeof(InterfaceRecord264) == 264);

extern bridge::PlacedGuestGlobal<core::U32Vector> g_interface_image_list;      // InterfaceImageList
extern bridge::PlacedGuestGlobal<KeyedObjectTable> g_keyed_object_table;       // KeyedObjectTable
extern bridge::PlacedGuestGlobal<core::ShortArray> g_interface_record_list264;  // InterfaceRecordList264

// The image base's ratio operations, as floats; 0 for a width or height of 0.
float ElementRectWidthRatio(uint32_t image);
float ElementRectHeightRatio(uint32_t image);
float ElementRectLeftRatio(uint32_t image);
float ElementRectTopRatio(uint32_t image);

uint32_t InterfaceImageCreate();
uint32_t InterfaceImageCtor(uint32_t image);
uint32_t InterfaceImageDelete(uint32_t image, uint32_t flags);
void InterfaceImageDtor(uint32_t image);
// The image's texture (its class operation 4).
uint32_t InterfaceImageTexture(uint32_t image);
void InterfaceImageLoad(uint32_t image, uint32_t a, uint32_t b, uint32_t text);
void InterfaceImageSetTexture(uint32_t image, uint32_t texture);
void InterfaceImageSetObject(uint32_t image, uint32_t object);
void InterfaceImageTakeObject(uint32_t image, uint32_t key);
void InterfaceImageShareTexture(uint32_t image, uint32_t from, uint32_t replaced);
void InterfaceImageGetSize(uint32_t out, uint32_t image);
void KeyedObjectTableReserve(uint32_t n);
void InterfaceCollectorStep();

}  // namespace tarn::ui
