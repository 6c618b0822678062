// Render pass descriptors: the attachments of a pass with their load and store actions.
#pragma once

#include <array>

#include "Metal/MTLTypes.hpp"

namespace MTL {

class Texture;

// Holds what colour, depth and stencil attachments share; each subclass adds only its clear value.
// The level, slice and depth plane setters store their numbers without checking them against the
// texture.
class RenderPassAttachmentDescriptor : public NS::Object {
 public:
  // Returned without an extra reference, so a caller that needs the texture for longer than this
  // descriptor holds it must retain it.
  Texture* texture() const { return texture_; }
  void setTexture(const Texture* texture);  // retained
  NS::UInteger level() const { return level_; }
  void setLevel(NS::UInteger level) { level_ = level; }
  NS::UInteger slice() const { return slice_; }
  void setSlice(NS::UInteger slice) { slice_ = slice; }
  NS::UInteger depthPlane() const { return depth_plane_; }
  void setDepthPlane(NS::UInteger plane) { depth_plane_ = plane; }
  LoadAction loadAction() const { return load_; }
  void setLoadAction(LoadAction action) { load_ = action; }
  StoreAction storeAction() const { return store_; }
  void setStoreAction(StoreAction action) { store_ = action; }

 protected:
  RenderPassAttachmentDescriptor() = default;
  ~RenderPassAttachmentDescriptor() override;
  // NS::Object deletes its copy constructor, so a copy has to be a new object that takes over the
  // fields. The texture needs a second reference there, since each descriptor holds its own.
  void CopyFrom(const RenderPassAttachmentDescriptor& other);

 private:
  Texture* texture_ = nullptr;
  NS::UInteger level_ = 0;
  NS::UInteger slice_ = 0;
  NS::UInteger depth_plane_ = 0;
  // With don't-care the old contents of the texture are undefined at the start of the pass; a
  // caller that needs them must set the load action.
  LoadAction load_ = LoadActionDontCare;
  StoreAction store_ = StoreActionStore;  // depth and stencil attachments start at don't-care
};

// Referencing sits between this class and the shared base so that retain() and autorelease()
// return the colour type, with no cast at the call.
class RenderPassColorAttachmentDescriptor
    : public NS::Referencing<RenderPassColorAttachmentDescriptor, RenderPassAttachmentDescriptor> {
 public:
  static RenderPassColorAttachmentDescriptor* alloc();
  RenderPassColorAttachmentDescriptor* init() { return this; }
  RenderPassColorAttachmentDescriptor* copy() const;
  ClearColor clearColor() const { return clear_; }
  void setClearColor(ClearColor color) { clear_ = color; }

 private:
  RenderPassColorAttachmentDescriptor();
  // Opaque black, used only when the load action is clear; setting a colour alone clears nothing.
  ClearColor clear_ = ClearColor{0.0, 0.0, 0.0, 1.0};
};

class RenderPassDepthAttachmentDescriptor
    : public NS::Referencing<RenderPassDepthAttachmentDescriptor, RenderPassAttachmentDescriptor> {
 public:
  static RenderPassDepthAttachmentDescriptor* alloc();
  RenderPassDepthAttachmentDescriptor* init() { return this; }
  RenderPassDepthAttachmentDescriptor* copy() const;
  double clearDepth() const { return clear_; }
  void setClearDepth(double depth) { clear_ = depth; }

 private:
  RenderPassDepthAttachmentDescriptor();
  // The far end of the 0 to 1 depth range: after a clear, a fragment at 0.4 passes a less-than
  // test against 1.0.
  double clear_ = 1.0;
};

class RenderPassStencilAttachmentDescriptor
    : public NS::Referencing<RenderPassStencilAttachmentDescriptor, RenderPassAttachmentDescriptor> {
 public:
  static RenderPassStencilAttachmentDescriptor* alloc();
  RenderPassStencilAttachmentDescriptor* init() { return this; }
  RenderPassStencilAttachmentDescriptor* copy() const;
  uint32_t clearStencil() const { return clear_; }
  void setClearStencil(uint32_t stencil) { clear_ = stencil; }

 private:
  RenderPassStencilAttachmentDescriptor();
  uint32_t clear_ = 0;
};

// Not reference-counted: it lives inside its RenderPassDescriptor, so a pointer to it is valid
// only as long as that descriptor.
class RenderPassColorAttachmentDescriptorArray {
 public:
  // Gives a mutable attachment even from a const array, so constness of the pass descriptor does
  // not protect its attachments.
  RenderPassColorAttachmentDescriptor* object(NS::UInteger index) const;
  void setObject(const RenderPassColorAttachmentDescriptor* attachment, NS::UInteger index);

 private:
  friend class RenderPassDescriptor;
  // Valid indices are 0 to 7, and the slots start null. These are raw pointers and this class has
  // no destructor, so destroying the array by itself releases none of them.
  std::array<RenderPassColorAttachmentDescriptor*, 8> items_{};
};

class RenderPassDescriptor : public NS::Referencing<RenderPassDescriptor> {
 public:
  static RenderPassDescriptor* alloc();
  static RenderPassDescriptor* renderPassDescriptor();  // autoreleased
  RenderPassDescriptor* init() { return this; }
  // A deep copy (+1): attachment values are copied, textures retained again.
  RenderPassDescriptor* copy() const;

  RenderPassColorAttachmentDescriptorArray* colorAttachments() { return &colors_; }
  const RenderPassColorAttachmentDescriptorArray* colorAttachments() const { return &colors_; }
  RenderPassDepthAttachmentDescriptor* depthAttachment() const { return depth_; }
  void setDepthAttachment(const RenderPassDepthAttachmentDescriptor* attachment);
  RenderPassStencilAttachmentDescriptor* stencilAttachment() const { return stencil_; }
  void setStencilAttachment(const RenderPassStencilAttachmentDescriptor* attachment);

 private:
  RenderPassDescriptor();
  ~RenderPassDescriptor() override;
  RenderPassColorAttachmentDescriptorArray colors_;
  // Unlike the attachments' texture_, this pointer and the next have no initialiser here, so the
  // constructor must set both before a getter reads them.
  RenderPassDepthAttachmentDescriptor* depth_;
  RenderPassStencilAttachmentDescriptor* stencil_;
};

}  // namespace MTL
