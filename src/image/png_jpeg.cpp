// PNG to JPEG transcoding with libpng and libjpeg. Neither library may end
// the process or print: both get error handlers that jump back to us and
// warning handlers that say nothing.
#include "image/png_jpeg.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/text.h"
#include "util/dynlib.h"

namespace image {

namespace {

struct RGBA {
  std::vector<unsigned char> pixels;  // 4 bytes per pixel, rows top to bottom
  uint32_t width = 0, height = 0;
};

// libpng is opened on the first transcode: linked in, it would bring the
// maths library into every start of the program. png.h gives the types.
// The low-level reader, because the simplified one converts gamma and the
// samples are wanted exactly as stored. These are the functions it calls,
// each named without its "png_" prefix; LibPNG holds a pointer to each.
// clang-format off
#define BRIXVALE_LIBPNG_FUNCTIONS(X)                                                                    \
  X(create_read_struct) X(create_info_struct) X(destroy_read_struct) X(set_read_fn) X(get_io_ptr)       \
  X(get_error_ptr) X(error) X(read_info) X(set_expand) X(set_strip_16) X(set_gray_to_rgb)               \
  X(set_add_alpha) X(set_interlace_handling) X(read_update_info) X(get_image_width) X(get_image_height) \
  X(get_rowbytes) X(read_image)
// clang-format on

struct LibPNG {
#define BRIXVALE_DECLARE(name) decltype(&png_##name) name = nullptr;  // NOLINT(bugprone-macro-parentheses): a name
  BRIXVALE_LIBPNG_FUNCTIONS(BRIXVALE_DECLARE)
#undef BRIXVALE_DECLARE
  std::string loadError;  // empty when loaded
};

LibPNG load() {
  LibPNG l;
  void* lib = util::openLibrary("libpng16.so.16", "libpng", l.loadError);
#define BRIXVALE_BIND(name) &&util::symbol(lib, "png_" #name, l.name)
  if (lib && !(true BRIXVALE_LIBPNG_FUNCTIONS(BRIXVALE_BIND)))
    l.loadError = "cannot load libpng: libpng16.so.16 lacks a required function";
#undef BRIXVALE_BIND
  return l;
}

const LibPNG& libpng() {
  static const LibPNG loaded = load();
  return loaded;
}

// Everything the reader touches between setjmp and longjmp lives here, not
// in locals of the functions that call setjmp, and holds nothing with a
// destructor.
struct PNGJob {
  const LibPNG* lib;
  const char* data;
  size_t size;
  size_t at;
  png_structp png;
  png_infop info;
  std::jmp_buf jump;
  char message[256];
  uint32_t width, height;
  size_t rowBytes;
};

[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  auto* job = static_cast<PNGJob*>(libpng().get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  std::longjmp(job->jump, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

void pngSource(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PNGJob*>(libpng().get_io_ptr(png));
  if (job->size - job->at < n) job->lib->error(png, "read beyond end of data");  // libpng's own words for it
  std::memcpy(out, job->data + job->at, n);
  job->at += n;
}

// Reads the header and sets the reader to give 8-bit RGBA rows: palette, low
// depths and transparency expanded, 16-bit samples cut to their high byte,
// grey made RGB, opaque alpha added where there is none. No gamma is applied.
bool readHeader(PNGJob* job) {
  const LibPNG& l = *job->lib;
  if (setjmp(job->jump)) return false;
  job->png = l.create_read_struct(PNG_LIBPNG_VER_STRING, job, pngFail, pngQuiet);
  if (job->png) job->info = l.create_info_struct(job->png);
  if (!job->png || !job->info) {
    std::snprintf(job->message, sizeof job->message, "out of memory");
    return false;
  }
  l.set_read_fn(job->png, job, pngSource);
  l.read_info(job->png, job->info);
  l.set_expand(job->png);
  l.set_strip_16(job->png);
  l.set_gray_to_rgb(job->png);
  l.set_add_alpha(job->png, 0xffff, PNG_FILLER_AFTER);
  l.set_interlace_handling(job->png);
  l.read_update_info(job->png, job->info);
  job->width = l.get_image_width(job->png, job->info);
  job->height = l.get_image_height(job->png, job->info);
  job->rowBytes = l.get_rowbytes(job->png, job->info);
  return true;
}

bool readRows(PNGJob* job, png_bytepp rows) {
  if (setjmp(job->jump)) return false;
  job->lib->read_image(job->png, rows);
  return true;
}

util::Result<RGBA> decodePNG(std::string_view data) {
  const LibPNG& png = libpng();
  if (!png.loadError.empty()) return util::Error{"decode png: " + png.loadError};
  // Frees libpng's state on every way out.
  auto release = [&png](PNGJob* j) {
    if (j->png) png.destroy_read_struct(&j->png, j->info ? &j->info : nullptr, nullptr);
    delete j;
  };
  std::unique_ptr<PNGJob, decltype(release)> job(new PNGJob(), release);
  PNGJob* j = job.get();
  j->lib = &png;
  j->data = data.data();
  j->size = data.size();
  if (!readHeader(j)) return util::Error{std::string("decode png: ") + j->message};
  // The header alone may claim any size: bound it before allocating.
  if (j->width > kMaxImageSide || j->height > kMaxImageSide || uint64_t{j->width} * j->height > kMaxImagePixels)
    return util::Error{text::sprintf("decode png: image of %ux%u pixels is larger than allowed", j->width, j->height)};
  if (j->rowBytes != size_t{j->width} * 4) return util::Error{"decode png: unexpected pixel layout"};
  RGBA out;
  out.width = j->width;
  out.height = j->height;
  out.pixels.resize(j->rowBytes * j->height);
  std::vector<png_bytep> rows(j->height);
  for (uint32_t y = 0; y < j->height; ++y) rows[y] = out.pixels.data() + y * j->rowBytes;
  if (!readRows(j, rows.data())) return util::Error{std::string("decode png: ") + j->message};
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

}  // namespace image
