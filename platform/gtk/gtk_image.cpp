// Image decoding with gdk-pixbuf's loaders, one format at a time: the caller
// names the format, so a file can never pick a loader by itself.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "platform/gtk/gtk_app.h"

namespace talmo::platform::gtk {
namespace {

// The size handler's limit and its verdict, which decode_image reads after the loader has
// finished.
struct SizeCheck {
  uint64_t max_pixels;
  bool too_large = false;
};

std::string message_of(const GErrorSlot& error, const char* fallback) {
  return error && error.get()->message ? error.get()->message : fallback;
}

}  // namespace

// The result is tightly packed 8-bit RGBA, four bytes per pixel, whatever layout the file had.
Result<DecodedImage> GtkApp::decode_image(const Bytes& data, ImageFormat format,
                                          uint64_t max_pixels) const {
  GErrorSlot error;
  GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(
      gdk_pixbuf_loader_new_with_type(format == ImageFormat::Png ? "png" : "ico", error.out()));
  if (!loader) return fail("cannot decode images: " + message_of(error, "no loader"));
  SizeCheck check{max_pixels};
  connect_for_life(loader.get(), "size-prepared",
                   [&check](GdkPixbufLoader* l, int width, int height) {
                     // Both sides are widened before the product: 65536 by 65536 is 4294967296,
                     // which 32 bits would wrap to 0. An image of exactly max_pixels passes.
                     if (uint64_t(width) * uint64_t(height) > check.max_pixels) {
                       check.too_large = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);  // decode nothing of size
                     }
                   });
  bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), error.out());
  // The loader has to be closed even after a failed write. It then gets no error slot, because the
  // slot already holds the write's error and a GError must not be set twice.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
  // Checked before the decoder's own result, as the decode shrunk to 1 by 1 may succeed or fail.
  if (check.too_large)
    return fail("image is larger than " + std::to_string(max_pixels) + " pixels");
  if (!written || !closed) return fail("invalid image data: " + message_of(error, "unreadable"));
  // The loader owns this pixbuf; gdk_pixbuf_add_alpha below makes a new one that is ours.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("invalid image data: no picture in it");
  GObjectPtr<GdkPixbuf> rgba =
      GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8)
    return fail("invalid image data: unsupported pixel layout");
  DecodedImage image;
  image.width = uint32_t(gdk_pixbuf_get_width(rgba.get()));
  image.height = uint32_t(gdk_pixbuf_get_height(rgba.get()));
  const size_t row = size_t(image.width) * 4;
  const size_t stride = size_t(gdk_pixbuf_get_rowstride(rgba.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  image.rgba.resize(row * image.height);
  // Source rows lie `stride` bytes apart, which may exceed width * 4, so each row is copied by
  // itself.
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
  return image;
}

}  // namespace talmo::platform::gtk
