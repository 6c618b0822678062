// What a presenter paints on: a window's surface, and pictures in host memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvix::ui {

// A picture in host memory: RGBA8, bytes in the order red, green, blue, alpha, rows from the top.
struct RawImage {
  // The bytes of a pixel: red, green, blue, alpha; or blue, green, red, alpha, as a GPU's window
  // images hold them, so that a view's layer hands them over without exchanging channels.
  enum class Order : uint8_t { kRgba, kBgra };

  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;  // bytes from one row to the next, at least width * 4
  Order order = Order::kRgba;
  std::vector<uint8_t> data;
  // Bytes that live elsewhere (a presented window image), read in place of data: the hold keeps
  // them alive and unchanged until it is let go. held_size counts them. Null: the picture is data.
  std::shared_ptr<const uint8_t> held;
  size_t held_size = 0;

  // Sizes the picture with packed rows; the contents become zero.
  void Resize(uint32_t new_width, uint32_t new_height) {
    width = new_width;
    height = new_height;
    stride = size_t{new_width} * 4;
    data.assign(stride * new_height, 0);
  }
  // Lets go of a hold: the picture is its data again.
  void Release() {
    held.reset();
    held_size = 0;
  }
  const uint8_t* Bytes() const { return held ? held.get() : data.data(); }
  size_t ByteCount() const { return held ? held_size : data.size(); }
  const uint8_t* Row(uint32_t y) const { return Bytes() + stride * y; }
  // A row to write: the data's, never a held image's.
  uint8_t* DataRow(uint32_t y) { return data.data() + stride * y; }
};

class Surface {
 public:
  // Kinds of surface; a presenter names the kinds it supports as the bits (1 << kind).
  enum Kind : uint32_t {
    kKindMacNSView = 4,  // a window's view, which a GPU API's layer draws on
  };

  virtual ~Surface() = default;
  virtual uint32_t kind() const = 0;
};

class MacNSViewSurface;

// How the GPU API in use makes the layer of a view: create makes it for a surface (it shows its
// pictures through the surface's ShowImage), release drops it and returns only once the layer
// calls the surface no more. Installed by the GPU API's library.
struct MetalLayerHooks {
  void* (*create)(MacNSViewSurface& surface) = nullptr;
  void (*release)(void* layer) = nullptr;
};
void SetMetalLayerHooks(const MetalLayerHooks& hooks);

// The view of a window.
class MacNSViewSurface : public Surface {
 public:
  ~MacNSViewSurface() override;
  uint32_t kind() const override { return kKindMacNSView; }

  // The GPU API's layer of this view (a CAMetalLayer), made on first use through the installed
  // hooks; null when no hooks are installed. The surface owns it.
  void* GetMetalLayer();
  // Shows a picture in the window, scaled to the window's size. Any thread: the picture is copied
  // and shown from the UI thread; of pictures that come faster, the newest is shown.
  virtual void ShowImage(const RawImage& image) = 0;
  // Shows a picture like ShowImage, taking it over instead of copying it: image comes back holding
  // a buffer of an earlier picture (contents undefined, possibly empty) for the caller to fill
  // again, so a steady stream of frames allocates and copies nothing. A picture of held bytes is
  // shown from them; its hold is let go once shown or superseded, never handed back.
  virtual void HandOverImage(RawImage& image) { ShowImage(image); }
  // The view's size in physical pixels. UI thread.
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;

 private:
  void* metal_layer_ = nullptr;
  void (*release_metal_layer_)(void*) = nullptr;
};

}  // namespace orvix::ui
