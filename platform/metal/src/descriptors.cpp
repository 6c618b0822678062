// Descriptors: plain values, copied deeply where a state or encoder keeps them.
#include "src/objects.h"

namespace MTL {
namespace {

// The slot owns its string, and null clears it. The copy is taken before the old string is
// released, since the value may be the very string in the slot, and releasing first could free it
// before it is read.
void Assign(NS::String*& slot, const NS::String* value) {
  NS::String* copy = value ? value->copy() : nullptr;
  if (slot) slot->release();
  slot = copy;
}

// Shares the object instead of copying it: the slot holds one reference of its own. Retaining
// comes before releasing, so that assigning the object already in the slot takes a count of 1 to 2
// and back to 1, where the other order would destroy it.
template <class T>
void AssignRetained(T*& slot, const T* value) {
  T* retained = value ? const_cast<T*>(value)->retain() : nullptr;
  if (slot) slot->release();
  slot = retained;
}

}  // namespace

// --- Samplers and depth/stencil

SamplerDescriptor* SamplerDescriptor::alloc() { return new SamplerDescriptor(); }
SamplerDescriptor::~SamplerDescriptor() {
  if (label_) label_->release();
}
void SamplerDescriptor::setLabel(const NS::String* label) { Assign(label_, label); }
// Copies field by field into a fresh descriptor that the caller must release. A field added to the
// class has to be added here too, or copies silently keep its default. The label goes through
// setLabel, so that each descriptor releases a string of its own.
SamplerDescriptor* SamplerDescriptor::copy() const {
  SamplerDescriptor* c = alloc();
  c->min_filter_ = min_filter_;
  c->mag_filter_ = mag_filter_;
  c->mip_filter_ = mip_filter_;
  c->s_ = s_;
  c->t_ = t_;
  c->r_ = r_;
  c->border_color_ = border_color_;
  c->max_anisotropy_ = max_anisotropy_;
  c->lod_min_clamp_ = lod_min_clamp_;
  c->lod_max_clamp_ = lod_max_clamp_;
  c->lod_average_ = lod_average_;
  c->argument_buffers_ = argument_buffers_;
  c->setLabel(label_);
  return c;
}

StencilDescriptor* StencilDescriptor::alloc() { return new StencilDescriptor(); }
StencilDescriptor* StencilDescriptor::copy() const {
  StencilDescriptor* c = alloc();
  c->compare_ = compare_;
  c->stencil_fail_ = stencil_fail_;
  c->depth_fail_ = depth_fail_;
  c->pass_ = pass_;
  c->read_mask_ = read_mask_;
  c->write_mask_ = write_mask_;
  return c;
}

DepthStencilDescriptor* DepthStencilDescriptor::alloc() { return new DepthStencilDescriptor(); }
// Both faces exist from the start and are never null afterwards, as the setters put a default
// descriptor in place of null. The destructor, the setters and copy() rely on this and do not
// check.
DepthStencilDescriptor::DepthStencilDescriptor()
    : front_(StencilDescriptor::alloc()), back_(StencilDescriptor::alloc()) {}
DepthStencilDescriptor::~DepthStencilDescriptor() {
  front_->release();
  back_->release();
  if (label_) label_->release();
}
// Keeps a copy, so later changes to the caller's descriptor do not reach this one; null resets the
// face to defaults. The copy is made before the release because the argument may be the current
// front_.
void DepthStencilDescriptor::setFrontFaceStencil(const StencilDescriptor* descriptor) {
  StencilDescriptor* c = descriptor ? descriptor->copy() : StencilDescriptor::alloc();
  front_->release();
  front_ = c;
}
void DepthStencilDescriptor::setBackFaceStencil(const StencilDescriptor* descriptor) {
  StencilDescriptor* c = descriptor ? descriptor->copy() : StencilDescriptor::alloc();
  back_->release();
  back_ = c;
}
void DepthStencilDescriptor::setLabel(const NS::String* label) { Assign(label_, label); }
DepthStencilDescriptor* DepthStencilDescriptor::copy() const {
  DepthStencilDescriptor* c = alloc();
  c->compare_ = compare_;
  c->depth_write_ = depth_write_;
  // The setter copies the face and releases the default one that alloc() made, so the two
  // descriptors share no stencil state.
  c->setFrontFaceStencil(front_);
  c->setBackFaceStencil(back_);
  c->setLabel(label_);
  return c;
}

// --- Vertex descriptors

VertexDescriptor* VertexDescriptor::alloc() { return new VertexDescriptor(); }
// The result belongs to the current autorelease pool; a caller that keeps it beyond the pool must
// retain it, unlike one from alloc().
VertexDescriptor* VertexDescriptor::vertexDescriptor() { return alloc()->autorelease(); }
// Fills every slot, so that copy() and the destructor can use the entries without null checks.
VertexDescriptor::VertexDescriptor() {
  for (auto& a : attributes_.items_) a = new VertexAttributeDescriptor();
  for (auto& l : layouts_.items_) l = new VertexBufferLayoutDescriptor();
}
VertexDescriptor::~VertexDescriptor() {
  for (auto* a : attributes_.items_) a->release();
  for (auto* l : layouts_.items_) l->release();
}
// Writes the values into the entries that the new descriptor's constructor already made, so no
// entry is replaced or released. The entries' fields are listed here by hand, and a new one must
// be added to these loops.
VertexDescriptor* VertexDescriptor::copy() const {
  VertexDescriptor* c = alloc();
  for (size_t i = 0; i < kMaxVertexAttributes; ++i) {
    c->attributes_.items_[i]->format_ = attributes_.items_[i]->format_;
    c->attributes_.items_[i]->offset_ = attributes_.items_[i]->offset_;
    c->attributes_.items_[i]->buffer_index_ = attributes_.items_[i]->buffer_index_;
  }
  for (size_t i = 0; i < kMaxBufferBindings; ++i) {
    c->layouts_.items_[i]->stride_ = layouts_.items_[i]->stride_;
    c->layouts_.items_[i]->step_function_ = layouts_.items_[i]->step_function_;
    c->layouts_.items_[i]->step_rate_ = layouts_.items_[i]->step_rate_;
  }
  return c;
}

// --- Render pipeline descriptors

RenderPipelineDescriptor* RenderPipelineDescriptor::alloc() { return new RenderPipelineDescriptor(); }
RenderPipelineDescriptor::RenderPipelineDescriptor() {
  for (auto& a : colors_.items_) a = new RenderPipelineColorAttachmentDescriptor();
}
// The colour entries are made by the constructor and always released; the label, functions and
// vertex descriptor are optional and may be null.
RenderPipelineDescriptor::~RenderPipelineDescriptor() {
  for (auto* a : colors_.items_) a->release();
  if (label_) label_->release();
  if (vertex_) vertex_->release();
  if (fragment_) fragment_->release();
  if (vertex_descriptor_) vertex_descriptor_->release();
}
void RenderPipelineDescriptor::setLabel(const NS::String* label) { Assign(label_, label); }
void RenderPipelineDescriptor::setVertexFunction(const Function* function) { AssignRetained(vertex_, function); }
void RenderPipelineDescriptor::setFragmentFunction(const Function* function) { AssignRetained(fragment_, function); }
// Copied, unlike the functions, which are shared by reference: editing the caller's vertex
// descriptor afterwards does not change this pipeline descriptor. Null stays null here and is not
// replaced by a default, so it remains distinguishable from an empty layout.
void RenderPipelineDescriptor::setVertexDescriptor(const VertexDescriptor* descriptor) {
  VertexDescriptor* c = descriptor ? descriptor->copy() : nullptr;
  if (vertex_descriptor_) vertex_descriptor_->release();
  vertex_descriptor_ = c;
}
// The label and vertex descriptor are duplicated by their setters, while both descriptors refer to
// the same function objects, each with its own reference.
RenderPipelineDescriptor* RenderPipelineDescriptor::copy() const {
  RenderPipelineDescriptor* c = alloc();
  c->setLabel(label_);
  c->setVertexFunction(vertex_);
  c->setFragmentFunction(fragment_);
  c->setVertexDescriptor(vertex_descriptor_);
  for (size_t i = 0; i < kMaxColorAttachments; ++i) {
    RenderPipelineColorAttachmentDescriptor* to = c->colors_.items_[i];
    const RenderPipelineColorAttachmentDescriptor* from = colors_.items_[i];
    to->format_ = from->format_;
    to->blending_ = from->blending_;
    to->source_rgb_ = from->source_rgb_;
    to->destination_rgb_ = from->destination_rgb_;
    to->rgb_operation_ = from->rgb_operation_;
    to->source_alpha_ = from->source_alpha_;
    to->destination_alpha_ = from->destination_alpha_;
    to->alpha_operation_ = from->alpha_operation_;
    to->write_mask_ = from->write_mask_;
  }
  c->depth_format_ = depth_format_;
  c->stencil_format_ = stencil_format_;
  c->samples_ = samples_;
  c->alpha_to_coverage_ = alpha_to_coverage_;
  c->max_tessellation_factor_ = max_tessellation_factor_;
  c->tessellation_step_ = tessellation_step_;
  c->tessellation_partition_ = tessellation_partition_;
  c->control_point_index_ = control_point_index_;
  return c;
}

// --- Render pass descriptors

RenderPassAttachmentDescriptor::~RenderPassAttachmentDescriptor() {
  if (texture_) texture_->release();
}
// The attachment holds a reference to its texture until another is set or the attachment goes
// away.
void RenderPassAttachmentDescriptor::setTexture(const Texture* texture) { AssignRetained(texture_, texture); }
// Copies what the colour, depth and stencil attachments have in common. The clear value is not
// part of it, so each copy() sets clear_ itself after this call. The texture is shared and not
// duplicated.
void RenderPassAttachmentDescriptor::CopyFrom(const RenderPassAttachmentDescriptor& other) {
  setTexture(other.texture_);
  level_ = other.level_;
  slice_ = other.slice_;
  depth_plane_ = other.depth_plane_;
  load_ = other.load_;
  store_ = other.store_;
}

RenderPassColorAttachmentDescriptor::RenderPassColorAttachmentDescriptor() = default;
RenderPassColorAttachmentDescriptor* RenderPassColorAttachmentDescriptor::alloc() {
  return new RenderPassColorAttachmentDescriptor();
}
RenderPassColorAttachmentDescriptor* RenderPassColorAttachmentDescriptor::copy() const {
  RenderPassColorAttachmentDescriptor* c = alloc();
  c->CopyFrom(*this);
  c->clear_ = clear_;
  return c;
}

// Depth starts with its contents not kept after the pass, so a caller that needs them later must
// set a store action. In a copy this default is overwritten by the source's action in CopyFrom.
RenderPassDepthAttachmentDescriptor::RenderPassDepthAttachmentDescriptor() {
  setStoreAction(StoreActionDontCare);
}
RenderPassDepthAttachmentDescriptor* RenderPassDepthAttachmentDescriptor::alloc() {
  return new RenderPassDepthAttachmentDescriptor();
}
RenderPassDepthAttachmentDescriptor* RenderPassDepthAttachmentDescriptor::copy() const {
  RenderPassDepthAttachmentDescriptor* c = alloc();
  c->CopyFrom(*this);
  c->clear_ = clear_;
  return c;
}

// Has the same starting store action as depth, while the colour attachment keeps the one from the
// base class.
RenderPassStencilAttachmentDescriptor::RenderPassStencilAttachmentDescriptor() {
  setStoreAction(StoreActionDontCare);
}
RenderPassStencilAttachmentDescriptor* RenderPassStencilAttachmentDescriptor::alloc() {
  return new RenderPassStencilAttachmentDescriptor();
}
RenderPassStencilAttachmentDescriptor* RenderPassStencilAttachmentDescriptor::copy() const {
  RenderPassStencilAttachmentDescriptor* c = alloc();
  c->CopyFrom(*this);
  c->clear_ = clear_;
  return c;
}

// The array keeps ownership of what it returns, and an index past the end gives null.
RenderPassColorAttachmentDescriptor* RenderPassColorAttachmentDescriptorArray::object(NS::UInteger index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

// Stores a copy, or a default attachment for null, so that a slot is never empty; an index past
// the end is ignored. Copying first lets a slot be set to its own attachment. The old attachment
// loses the array's reference, so a pointer got earlier from object() must not be used afterwards
// unless it was retained.
void RenderPassColorAttachmentDescriptorArray::setObject(const RenderPassColorAttachmentDescriptor* attachment,
                                                         NS::UInteger index) {
  if (index >= items_.size()) return;
  RenderPassColorAttachmentDescriptor* c =
      attachment ? attachment->copy() : RenderPassColorAttachmentDescriptor::alloc();
  items_[index]->release();
  items_[index] = c;
}

RenderPassDescriptor* RenderPassDescriptor::alloc() { return new RenderPassDescriptor(); }
RenderPassDescriptor* RenderPassDescriptor::renderPassDescriptor() { return alloc()->autorelease(); }
// Every attachment exists from construction on, which is why the destructor and the setters
// release without checking.
RenderPassDescriptor::RenderPassDescriptor()
    : depth_(RenderPassDepthAttachmentDescriptor::alloc()), stencil_(RenderPassStencilAttachmentDescriptor::alloc()) {
  for (auto& a : colors_.items_) a = RenderPassColorAttachmentDescriptor::alloc();
}
RenderPassDescriptor::~RenderPassDescriptor() {
  for (auto* a : colors_.items_) a->release();
  depth_->release();
  stencil_->release();
}
// Null does not remove the attachment but puts a fresh one in its place, without a texture carried
// over from the old one.
void RenderPassDescriptor::setDepthAttachment(const RenderPassDepthAttachmentDescriptor* attachment) {
  RenderPassDepthAttachmentDescriptor* c = attachment ? attachment->copy() : RenderPassDepthAttachmentDescriptor::alloc();
  depth_->release();
  depth_ = c;
}
void RenderPassDescriptor::setStencilAttachment(const RenderPassStencilAttachmentDescriptor* attachment) {
  RenderPassStencilAttachmentDescriptor* c =
      attachment ? attachment->copy() : RenderPassStencilAttachmentDescriptor::alloc();
  stencil_->release();
  stencil_ = c;
}
// Each setter copies its attachment and releases the default that alloc() made, so the copy can be
// edited without changing the source. Textures are the exception: an attachment's texture gains
// one reference, going from 1 to 2 for example, and both passes point to it.
RenderPassDescriptor* RenderPassDescriptor::copy() const {
  RenderPassDescriptor* c = alloc();
  for (size_t i = 0; i < colors_.items_.size(); ++i) c->colors_.setObject(colors_.items_[i], i);
  c->setDepthAttachment(depth_);
  c->setStencilAttachment(stencil_);
  return c;
}

}  // namespace MTL
