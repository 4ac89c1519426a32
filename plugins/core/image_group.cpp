// Images held by pages as resources: made from RGBA pixels, or decoded from
// PNG and ICO files by the platform layer.
#include <sys/stat.h>

#include <fstream>

#include "base/posix_path.h"
#include "base/sniff.h"
#include "bridge/arguments.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/image_resource.h"
#include "plugins/core/page_resources.h"

namespace talmo::core {
namespace {

using nlohmann::json;

// An image file larger than this is refused before decoding; so is an image
// with more pixels than kMaxImagePixels (64 MiB of RGBA).
constexpr size_t kMaxImageFileBytes = 32 * 1024 * 1024;

// An ICO file's header: the signature, then the image count.
constexpr size_t kIcoHeaderBytes = 6;

// Judges the format by the bytes, not by a file name. Unrecognized data gives an empty type, which
// equals neither constant, and so ends in the error; so does ICO data too short to hold its
// header.
Result<platform::ImageFormat> sniff_image(const std::vector<uint8_t>& data) {
  const std::optional<std::string_view> type = sniff_content_type(data);
  if (type == kPngType) return platform::ImageFormat::Png;
  if (type == kIcoType && data.size() >= kIcoHeaderBytes) return platform::ImageFormat::Ico;
  return fail("unsupported image format: only PNG and ICO images can be read");
}

// The answer is the bare resource id, a number. The image is moved into shared ownership here, and
// the commands below only read it from then on, which matters because they run on worker threads.
Answer add_image(CommandContext& ctx, const BridgeRequest& request, Image image) {
  TALMO_TRY(rid, add_page_resource(ctx, request, std::make_shared<Image>(std::move(image))));
  return json(rid);
}

Answer decode(CommandContext& ctx, const BridgeRequest& request, const std::vector<uint8_t>& data) {
  // Bytes sent by a page have had no size check before this point; those from read_file have.
  if (data.size() > kMaxImageFileBytes)
    return fail("image file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes");
  TALMO_TRY(format, sniff_image(data));
  // The pixel limit goes into the decoder because the width and height are not known here until it
  // returns.
  TALMO_TRY(decoded, ctx.platform().decode_image(data, format, kMaxImagePixels));
  return add_image(ctx, request, Image{decoded.width, decoded.height, std::move(decoded.rgba)});
}

// Checks the path with stat before opening it, so a directory or a pipe is refused without being
// opened.
Result<std::vector<uint8_t>> read_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("cannot read `" + path + "`: no such file");
  if (!S_ISREG(info.st_mode)) return fail("cannot read `" + path + "`: not a regular file");
  // This comes before the buffer is allocated, since the file's reported size decides how much
  // memory is taken. A file of exactly 33554432 bytes still passes.
  if (size_t(info.st_size) > kMaxImageFileBytes)
    return fail("image file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes");
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot read `" + path + "`: permission denied");
  std::vector<uint8_t> data(size_t(info.st_size));
  file.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  // A file that shrank after the stat hits its end early, which fails the read and gives an error
  // instead of a half-filled buffer. One that grew is read only up to the earlier size.
  if (!file) return fail("cannot read `" + path + "`");
  return data;
}

Result<std::shared_ptr<Image>> read_image(CommandContext& ctx, const BridgeRequest& request) {
  return rid_argument_as<Image>(ctx, request, "an image");
}

}  // namespace

Result<Image> make_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return fail("image width and height must be at least 1");
  // The product is taken in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and pass. A
  // 4096x4096 image is exactly at the limit and is accepted.
  if (uint64_t(width) * height > kMaxImagePixels)
    return fail("image is larger than " + std::to_string(kMaxImagePixels) + " pixels");
  // Four bytes a pixel, so a 2x3 image needs exactly 24. The limit above keeps this product small
  // enough not to overflow.
  if (rgba.size() != uint64_t(width) * height * 4)
    return fail("expected " + std::to_string(uint64_t(width) * height * 4) +
                " bytes of RGBA for a " + std::to_string(width) + "x" + std::to_string(height) +
                " image, got " + std::to_string(rgba.size()));
  return Image{width, height, std::move(rgba)};
}

CoreGroup image_group() {
  return {
      .commands = {
          {"new", compute([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
             TALMO_TRY(rgba, read_byte_array(request, "rgba"));
             TALMO_TRY(width, read_argument<uint32_t>(request, "width"));
             TALMO_TRY(height, read_argument<uint32_t>(request, "height"));
             TALMO_TRY(image, make_image(std::move(rgba), width, height));
             return add_image(ctx, request, std::move(image));
           })},
          {"from_bytes", compute([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
             TALMO_TRY(bytes, read_byte_array(request, "bytes"));
             return decode(ctx, request, bytes);
           })},
          {"from_path", compute([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
             TALMO_TRY(path, read_argument<std::string>(request, "path"));
             if (path.empty()) return fail("invalid path ``");
             // The path is checked before read_file touches the file system.
             if (auto ok = posix_path::check_path(path); !ok) return ok.error();
             TALMO_TRY(data, read_file(path));
             return decode(ctx, request, data);
           })},
          {"size", compute([](CommandContext& ctx, const BridgeRequest& request) -> Answer {
             TALMO_TRY(image, read_image(ctx, request));
             return json{{"width", image->width}, {"height", image->height}};
           })},
          // The pixels travel as bytes: the page receives an ArrayBuffer.
          {"rgba",
           [](CommandContext& ctx, const BridgeRequest& request, const Responder& responder) {
             // A plain function in the table takes Command's default place, the worker pool. It
             // has to respond itself on both paths, because an Answer can carry only JSON and not
             // raw bytes.
             auto image = read_image(ctx, request);
             if (!image)
               return responder.respond(BridgeResponse::error_text(image.error().message));
             responder.respond(BridgeResponse::ok_bytes((*image)->rgba));
           }},
      }};
}

}  // namespace talmo::core
