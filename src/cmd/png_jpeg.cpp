// PNG to JPEG transcoding with libpng and libjpeg. Neither library may end
// the process or print: libpng's simplified API reports errors in its image
// record, and libjpeg gets an error manager that jumps back to us.
#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cmd/image.h"
#include "text/text.h"
#include "util/dynlib.h"

namespace cmd {

namespace {

struct RGBA {
  std::vector<unsigned char> pixels;  // 4 bytes per pixel, rows top to bottom
  uint32_t width = 0, height = 0;
};

// libpng is opened on the first transcode: linked in, it would bring the
// maths library into every start of the program. png.h gives the types.
struct LibPNG {
  decltype(&png_image_begin_read_from_memory) beginRead = nullptr;
  decltype(&png_image_finish_read) finishRead = nullptr;
  decltype(&png_image_free) imageFree = nullptr;
  std::string error;  // empty when loaded
};

LibPNG load() {
  LibPNG l;
  void* lib = util::openLibrary("libpng16.so.16", "libpng", l.error);
  if (lib && (!util::symbol(lib, "png_image_begin_read_from_memory", l.beginRead) ||
              !util::symbol(lib, "png_image_finish_read", l.finishRead) ||
              !util::symbol(lib, "png_image_free", l.imageFree))) {
    l.error = "cannot load libpng: libpng16.so.16 lacks a required function";
  }
  return l;
}

const LibPNG& libpng() {
  static const LibPNG loaded = load();
  return loaded;
}

util::Result<RGBA> decodePNG(std::string_view data) {
  const LibPNG& png = libpng();
  if (!png.error.empty()) return util::Error{"decode png: " + png.error};
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // Frees libpng's state on every way out (a no-op once freed).
  std::unique_ptr<png_image, void (*)(png_image*)> guard(&img, png.imageFree);
  if (!png.beginRead(&img, data.data(), data.size()))
    return util::Error{std::string("decode png: ") + img.message};
  // The header alone may claim any size: bound it before allocating.
  if (img.width > kMaxImageSide || img.height > kMaxImageSide ||
      uint64_t{img.width} * img.height > kMaxImagePixels)
    return util::Error{text::sprintf("decode png: image of %ux%u pixels is larger than allowed", img.width,
                                     img.height)};
  img.format = PNG_FORMAT_RGBA;
  RGBA out;
  out.width = img.width;
  out.height = img.height;
  out.pixels.resize(PNG_IMAGE_SIZE(img));
  if (!png.finishRead(&img, nullptr, out.pixels.data(), 0, nullptr))
    return util::Error{std::string("decode png: ") + img.message};
  return out;
}

struct JPEGError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr c) {
  auto* e = reinterpret_cast<JPEGError*>(c->err);
  c->err->format_message(c, e->message);
  std::longjmp(e->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

// Everything the encoder touches between setjmp and longjmp lives here, not
// in locals of the function that calls setjmp, and holds nothing with a
// destructor.
struct JPEGJob {
  const RGBA* src;
  int quality;
  unsigned char* row;  // one RGB scanline
  jpeg_compress_struct cinfo;
  JPEGError err;
  unsigned char* out;
  unsigned long outSize;
};

void compositeRow(const unsigned char* rgba, unsigned char* rgb, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    unsigned a = rgba[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((rgba[c] * a + 127) / 255);
  }
}

bool encode(JPEGJob* job) {
  job->cinfo.err = jpeg_std_error(&job->err.mgr);
  job->err.mgr.error_exit = jpegFail;
  job->err.mgr.output_message = jpegQuiet;
  if (setjmp(job->err.jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return false;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_mem_dest(&job->cinfo, &job->out, &job->outSize);
  job->cinfo.image_width = job->src->width;
  job->cinfo.image_height = job->src->height;
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, job->quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  const size_t stride = size_t{job->src->width} * 4;
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    compositeRow(job->src->pixels.data() + job->cinfo.next_scanline * stride, job->row, job->src->width);
    JSAMPROW rows[1] = {job->row};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return true;
}

}  // namespace

util::Result<std::string> pngToJPEG(std::string_view png, int64_t quality) {
  auto image = decodePNG(png);
  if (!image) return util::Error{image.error()};
  std::vector<unsigned char> row(size_t{image->width} * 3);
  auto job = std::make_unique<JPEGJob>();
  job->src = &*image;
  job->quality = quality >= 1 && quality <= 100 ? static_cast<int>(quality) : 80;
  job->row = row.data();
  bool ok = encode(job.get());
  std::unique_ptr<unsigned char, void (*)(void*)> out(job->out, std::free);
  if (!ok) return util::Error{std::string("encode jpeg: ") + job->err.message};
  return std::string(reinterpret_cast<const char*>(out.get()), job->outSize);
}

}  // namespace cmd
