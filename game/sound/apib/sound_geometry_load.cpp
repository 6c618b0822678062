#include <bit>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/apib/sound_geometry_image.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t Refuse(uint32_t image, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "geometry image {:08X} refused: {}", image, why);
  return 0;
}

// Each word of the words from address turns from the image's byte order to the engine's.
void DecodeWords(uint32_t address, uint64_t words) {
  for (uint64_t i = 0; i < words; ++i) {
    const uint32_t at = address + uint32_t(i * 4);
    const uint32_t value = GuestRef<SoundImageWord>(at);
    GuestRef<be<uint32_t>>(at) = value;
  }
}

// The image keeps a link as {value, id, last word, node b, node a}; the description takes it as
// {node a, node b, value, id, last word}: each record is decoded into that order in place.
void DecodeLinks(uint32_t address, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = address + i * uint32_t(sizeof(SoundImageLink));
    const SoundImageLink r = GuestRef<SoundImageLink>(at);
    GuestRef<SoundGeometryDescLink>(at) = SoundGeometryDescLink{
        uint32_t(r.node_a), uint32_t(r.node_b), std::bit_cast<float>(uint32_t(r.value)), uint32_t(r.id), uint32_t(r.last)};
  }
}

bool VersionMatches(const SoundGeometryImageHeader& h) {
  bridge::GuestStackFrame frame;
  const uint32_t version = frame.Allocate(12);
  SoundVersionGet(version, version + 4, version + 8);
  return uint32_t(h.version[0]) == uint32_t(GuestRef<be<uint32_t>>(version)) &&
         uint32_t(h.version[1]) == uint32_t(GuestRef<be<uint32_t>>(version + 4));
}

// The sections must lie where the counts put them, packed behind the header: the decoding then
// stays inside the buffer, whose size equals their sum.
bool SectionsInPlace(const SoundGeometryImageHeader& h) {
  const uint64_t nodes = sizeof(SoundGeometryImageHeader);
  const uint64_t anchors = nodes + uint64_t(uint32_t(h.node_count)) * sizeof(SoundImageNode);
  const uint64_t links = anchors + uint64_t(uint32_t(h.anchor_count)) * sizeof(SoundImageAnchor);
  const uint64_t pairs = links + uint64_t(uint32_t(h.link_count)) * sizeof(SoundImageLink);
  return h.node_offset == nodes && h.anchor_offset == anchors && h.link_offset == links && h.pair_offset == pairs;
}

uint32_t Discard(uint32_t geometry, uint32_t list, const char* why) {
  SoundGeometryDiscard(geometry, list);
  return Refuse(geometry, why);
}

}  // namespace

uint32_t SoundGeometryLoad(uint32_t engine, uint32_t image, uint32_t size) {
  if (image == 0 || size < sizeof(SoundGeometryImageHeader)) return Refuse(image, "shorter than its header");
  const SoundGeometryImageHeader h = GuestRef<SoundGeometryImageHeader>(image);
  if (std::memcmp(h.magic.bytes, kSoundImageMagic, sizeof(kSoundImageMagic)) != 0) return Refuse(image, "not an image");
  if (!VersionMatches(h)) return Refuse(image, "another engine version");
  const uint32_t k = h.node_count, m = h.anchor_count, n = h.link_count, t = h.pair_count;
  if (k > kSoundGeometryMaxNodes || n > kSoundGeometryMaxLinks) {
    return Refuse(image, "more nodes or links than a geometry takes");
  }
  const uint64_t bytes = SoundGeometryImageBytes(k, m, n, 0) - sizeof(SoundImagePair) + uint64_t(t) * sizeof(SoundImagePair);
  if (bytes != size) return Refuse(image, "its size is not its sections'");
  if (!SectionsInPlace(h)) return Refuse(image, "a section is out of place");
  // The pair table is sized by the node count; a section of another length cannot be copied in
  // (an image without one copies nothing).
  if (t != 0 && uint64_t(t) != SoundPairTableElements(k)) return Refuse(image, "its pair section is not its node count's");

  DecodeWords(image + h.node_offset, uint64_t(k) * 4);
  DecodeWords(image + h.anchor_offset, uint64_t(m) * 3);
  DecodeLinks(image + h.link_offset, n);

  bridge::GuestStackFrame frame;
  const uint32_t desc = frame.Allocate(sizeof(SoundGeometryDesc));
  GuestRef<SoundGeometryDesc>(desc) = SoundGeometryDesc{
      uint32_t(h.id),      k, image + h.node_offset, m,     image + h.anchor_offset, n, image + h.link_offset,
      uint32_t(h.stacked), std::bit_cast<float>(uint32_t(h.floor)), std::bit_cast<float>(uint32_t(h.ceiling)),
      uint32_t(h.above),   uint32_t(h.below)};

  const uint32_t geometry = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
  if (geometry == 0) return Refuse(image, "no storage for the geometry");
  const uint32_t list = engine + uint32_t(offsetof(SoundProcEngine, geometries));
  if (SoundGeometryInit(geometry, desc, list) == 0) return Discard(geometry, list, "its description was refused");
  const uint32_t storage = GuestRef<PathRegion>(geometry).pair_table.storage;
  if (storage == 0) return Discard(geometry, list, "no pair table");
  if (SoundListAppendB(list, geometry) == 0) return Discard(geometry, list, "no room on the geometry list");
  SoundMemCopy(storage, image + h.pair_offset, t * uint32_t(sizeof(SoundImagePair)));
  DecodeWords(storage, uint64_t(t) * 3);
  return geometry;
}

}  // namespace tarn::sound
