/*
 * Serializes an EffectTemplateDesc in the byte layout of the version it names.
 * EffectTemplateDefinition fixes the order, while Writer looks up each value in the desc by its
 * offset in BatchSource and appends it. The output carries no offsets or names, so the sequence of
 * calls is the format itself: a call moved or left out shifts all that follows. Render object ids
 * travel beside the bytes, and AddEffectTemplate hands both to the archive.
 */
#include "tools/particle_data/effect_template_writer.h"

#include <cstddef>

#include "game/render/effects/batch_source.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::tools {
namespace {

using render::BatchSource;

// Default first version with skip words: a call to Skip() writes nothing for version 6 and one
// word for version 7.
constexpr uint32_t kSkipsFrom = 7;

// Holds a reference to the desc, which therefore has to outlive the writer.
class Writer {
 public:
  explicit Writer(const EffectTemplateDesc& d) : d_(d) {}

  void Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(w >> (8 * i)));
  }
  // The offset is only a key for the lookup. A field the desc does not set is written as zero, so
  // it still takes its four bytes.
  void Field(uint32_t offset) {
    const auto it = d_.words.find(offset);
    Word(it == d_.words.end() ? 0 : it->second);
  }
  void Fields(std::initializer_list<uint32_t> offsets) {
    for (uint32_t o : offsets) Field(o);
  }
  void Skip(uint32_t from = kSkipsFrom) {
    if (d_.version >= from) Word(d_.skip_word);
  }
  void Track(const KeyArrayDesc& a) {
    const std::vector<uint8_t> s = KeyArrayStream(a);
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // A track that is not set still writes the stream of a default KeyArrayDesc, which keeps its
  // place in the layout.
  void Track(uint32_t offset) {
    const auto it = d_.tracks.find(offset);
    Track(it == d_.tracks.end() ? KeyArrayDesc{} : it->second);
  }
  bool From(uint32_t v) const { return d_.version >= v; }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  const EffectTemplateDesc& d_;
  std::vector<uint8_t> out_;
};

#define OFF(field) uint32_t(offsetof(BatchSource, field))

void WriteChildren(Writer& w, const EffectTemplateDesc& d) {
  // A set child_count changes only the word written here; both loops below follow the children
  // actually present.
  const int32_t c = d.child_count.value_or(int32_t(d.children.size()));
  w.Word(uint32_t(c));
  w.Skip();
  // Children are written in two passes: flags and tracks of them all, then presence and id of them
  // all. Two children give tracks 0, tracks 1, then id 0, id 1.
  for (const EffectTemplateChildDesc& child : d.children) {
    if (w.From(16)) w.Word(child.flags);
    w.Track(child.track_a);
    w.Track(child.track_b);
  }
  // From version 0 means in every version, so this word is written even where the default skips
  // are not.
  w.Skip(0);
  for (const EffectTemplateChildDesc& child : d.children) {
    w.Skip();
    w.Word(child.present);
    // The id follows only a nonzero present word, so an absent child's entry is one word shorter.
    if (child.present != 0) w.Word(child.id);
    w.Skip();
  }
  if (w.From(8)) w.Field(OFF(collide_chance));
  if (w.From(15)) w.Fields({OFF(bounce_tangent), OFF(bounce_normal), OFF(bounce_word), OFF(bounce_scatter)});
  if (w.From(17)) w.Field(OFF(bounce_limit));
  // The blocks are not in version order: the one added at 19 comes before the one added at 18.
  if (w.From(19)) w.Fields({OFF(flip_columns), OFF(flip_rows), OFF(flip_frames), OFF(flip_loop_time)});
  if (w.From(18)) {
    w.Field(OFF(param820));
    for (uint32_t k = 0; k < render::kBatchSourceLevels; ++k) w.Field(OFF(level_thresholds) + 4 * k);
    w.Field(OFF(layer_mask));
  }
  w.Skip(0);
}

}  // namespace

EffectTemplateData EffectTemplateDefinition(const EffectTemplateDesc& d) {
  Writer w(d);
  EffectTemplateData data;
  // The bit shares the first word with the version but is not part of d.version, so the version
  // tests are unaffected by it.
  w.Word(d.version | (d.render_object_id ? kEffectTemplateRenderObjectBit : 0));
  w.Skip();
  if (w.From(2)) {
    w.Word(uint32_t(d.param_count.value_or(int32_t(d.param_records.size()))));
    for (const auto& record : d.param_records) {
      for (uint32_t word : record) w.Word(word);
    }
  }
  w.Skip();
  w.Track(OFF(array156));
  w.Skip();
  w.Track(OFF(array172));
  // The + 4 reaches the second 32-bit component of a field.
  if (w.From(10)) w.Fields({OFF(stretch_min), OFF(stretch_min) + 4, OFF(stretch_max), OFF(stretch_max) + 4, OFF(stretch_ref_speed), OFF(stretch_ref_speed) + 4});
  if (w.From(9)) w.Fields({OFF(stretch_gain), OFF(stretch_gain) + 4, OFF(pivot), OFF(pivot) + 4});
  if (w.From(13)) {
    w.Fields({OFF(anchor.x), OFF(anchor.y), OFF(anchor.z), OFF(overlay_params.x), OFF(overlay_params.y), OFF(overlay_params.z), OFF(overlay_params.w), OFF(drag),
              OFF(height_b)});
  }
  w.Skip();
  w.Track(OFF(array196));
  w.Skip();
  w.Track(OFF(array228));
  if (w.From(14)) {
    w.Track(OFF(array212));
    w.Track(OFF(array244));
  }
  for (uint32_t track : {OFF(array260), OFF(array276), OFF(array292)}) {
    w.Skip();
    w.Track(track);
  }
  w.Skip();
  // The id itself goes into data.ids and not into the bytes; there, only the bit in the first word
  // tells of it.
  if (d.render_object_id) data.ids.push_back(*d.render_object_id);
  if (w.From(7)) {
    w.Word(d.word_after_292);
    // The all-ones value brings one more word with it; other values stand alone.
    if (d.word_after_292 == 0xFFFFFFFF) w.Word(d.skip_word);
  }
  w.Track(OFF(array312));
  w.Skip();
  w.Track(OFF(array328));
  w.Skip();
  if (w.From(5)) w.Track(OFF(array384));
  w.Skip();
  if (w.From(5)) w.Track(OFF(array400));
  w.Skip();
  w.Skip();
  const uint32_t rows[] = {OFF(v0), OFF(v1), OFF(v2), OFF(v3), OFF(emission_origin), OFF(colour_min), OFF(colour_max), OFF(emission_direction)};
  for (uint32_t component = 0; component < 3; ++component) {
    // Written by component, not by vector: the first component of all eight rows, then the second
    // at offset + 4, then the third at + 8.
    for (uint32_t row : rows) w.Field(row + 4 * component);
    w.Skip();
    w.Skip();
  }
  for (uint32_t track : {OFF(array480), OFF(array496), OFF(array512)}) {
    w.Track(track);
    w.Skip();
  }
  for (uint32_t field : {OFF(spin_centre_min), OFF(spin_centre_min) + 4, OFF(spin_centre_max), OFF(spin_centre_max) + 4,
                         OFF(spin_angle_min), OFF(spin_angle_max)}) {
    // The field and the skip word have separate gates: version 3 writes six fields and no skips,
    // version 7 writes both in turn.
    if (w.From(3)) w.Field(field);
    w.Skip();
  }
  w.Skip();
  if (w.From(4)) {
    for (uint32_t track : {OFF(array552), OFF(array568), OFF(array584), OFF(array600)}) w.Track(track);
    w.Fields({OFF(duration_min), OFF(duration_max)});
  }
  w.Skip();
  w.Fields({OFF(shape_a), OFF(shape_b), OFF(emission_kind)});
  w.Skip();
  w.Fields({OFF(stored_slot_count), OFF(rate_a), OFF(rate_b)});
  w.Skip();
  w.Fields({OFF(delay_min), OFF(delay_max), OFF(burst_min)});
  // Versions before 15 go straight from burst_min to flags.
  if (w.From(15)) w.Field(OFF(burst_max));
  w.Field(OFF(flags));
  if (w.From(20)) w.Field(OFF(draw_flags));
  if (w.From(21)) w.Field(OFF(update_distance_sq));
  w.Skip();
  // The child section ends the stream. In version 6 its two unconditional skip words are the only
  // ones written.
  if (w.From(6)) WriteChildren(w, d);
  data.bytes = std::move(w.bytes());
  return data;
}

#undef OFF

uint32_t AddEffectTemplate(DataArchiveWriter& archive, uint32_t id, const EffectTemplateDesc& desc) {
  const EffectTemplateData data = EffectTemplateDefinition(desc);
  return archive.Add(id, kEffectTemplateType, data.ids, data.bytes);
}

}  // namespace tarn::tools
