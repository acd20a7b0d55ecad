// `image generate` end to end, the PNG to JPEG transcoder and the atomic
// file writer.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "image/png_jpeg.h"
#include "output/output.h"
#include "support/harness.h"
#include "util/base64.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

constexpr const char* kNotice =
    "⚠️  This sandbox is destroyed when the task ends. Commit the image to your GitHub repo\n"
    "    (git add <file> && commit) so it deploys with the site, or store it in your\n"
    "    Neon DB. Do NOT rely on it persisting on disk.\n";

// A 16x8 RGBA PNG: the left half opaque orange, the right half transparent.
std::string samplePNG() {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 16;
  img.height = 8;
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> px(16 * 8 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    bool left = (i / 4) % 16 < 8;
    px[i] = 240, px[i + 1] = 120, px[i + 2] = 20, px[i + 3] = left ? 255 : 0;
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// An 8x8 PNG of one colour, drawn with libpng's own writer: `samples` are
// 16-bit per channel of the colour type (8-bit images keep the high byte);
// `gamma` > 0 adds a gAMA chunk.
struct PNGDrawing {
  int bitDepth;
  int colorType;
  std::vector<uint16_t> samples;
  double gamma = 0;
  bool interlaced = false;
};

std::string drawPNG(const PNGDrawing& d) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not draw the fixture";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, 8, 8, d.bitDepth, d.colorType, d.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (d.gamma > 0) png_set_gAMA(png, info, d.gamma);
  std::vector<unsigned char> row;
  for (int x = 0; x < 8; ++x) {
    for (uint16_t v : d.samples) {
      if (d.bitDepth == 16) row.push_back(static_cast<unsigned char>(v >> 8));
      row.push_back(static_cast<unsigned char>(d.bitDepth == 16 ? v & 0xff : v >> 8));
    }
  }
  std::vector<png_bytep> rows(8, row.data());
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint32_t crc32(const unsigned char* p, size_t n) {
  uint32_t c = 0xffffffff;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The sample PNG with a header claiming the given size (CRC kept valid).
std::string pngClaiming(uint32_t width, uint32_t height) {
  std::string png = samplePNG();
  auto* p = reinterpret_cast<unsigned char*>(png.data());
  for (int i = 0; i < 4; ++i) {
    p[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    p[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  uint32_t crc = crc32(p + 12, 17);  // chunk type and data of IHDR
  for (int i = 0; i < 4; ++i) p[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return png;
}

// Decodes a JPEG to RGB (the test's inputs are valid JPEGs).
std::vector<unsigned char> decodeJPEG(const std::string& data, unsigned& width) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = cinfo.output_width;
  std::vector<unsigned char> rgb(size_t{cinfo.output_width} * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + size_t{cinfo.output_scanline} * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

std::string reply(const std::string& b64, const std::string& format = "png") {
  return R"({"success":true,"result":{"b64_json":")" + b64 + R"(","output_format":")" + format +
         R"(","size":"1024x1024","quality":"medium","credits_charged":2.5}})";
}

std::vector<std::string> tempLeftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : bvtest::listDir(dir))
    if (name.starts_with(".brixvale-img-")) found.push_back(name);
  return found;
}

// ------------------------------------------------------------ image generate

TEST(ImageGenerate, SendsArgumentsAndWritesTheImage) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    std::string wantArgs;
    std::string file;
  };
  // clang-format off
  const Case cases[] = {
      {{"--prompt", "  a red barn  ", "--output", "out.png"}, "",
       R"({"output_format":"png","prompt":"  a red barn  ","quality":"medium","size":"1024x1024"})", "out.png"},
      {{"--output", "public/img/hero.png"}, "  piped prompt \n",
       R"({"output_format":"png","prompt":"piped prompt","quality":"medium","size":"1024x1024"})",
       "public/img/hero.png"},
      {{"--prompt", "p", "--output", "a.webp", "--compression", "60"}, "",
       R"({"output_compression":60,"output_format":"webp","prompt":"p","quality":"medium","size":"1024x1024"})",
       "a.webp"},
      {{"--prompt", "p", "--output", "a.webp"}, "",
       R"({"output_format":"webp","prompt":"p","quality":"medium","size":"1024x1024"})", "a.webp"},
      // An explicit --format wins over the extension; no transcode.
      {{"--prompt", "p", "--output", "a.jpg", "--format", "png", "--compression", "50"}, "",
       R"({"output_format":"png","prompt":"p","quality":"medium","size":"1024x1024"})", "a.jpg"},
      {{"--prompt", "p", "--output", "a.gif", "--size", "", "--quality", "low"}, "",
       R"({"output_format":"png","prompt":"p","quality":"low","size":""})", "a.gif"},
      {{"--prompt", "p", "--output", "a.png", "--format", "JPEG", "extra", "words"}, "",
       R"({"output_format":"JPEG","prompt":"p","quality":"medium","size":"1024x1024"})", "a.png"},
  };
  // clang-format on
  const std::string png = samplePNG();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    FakeBackend backend;
    backend.onTool("generate_image", reply(util::base64Encode(png)));
    CLI cli(&backend);
    std::vector<std::string> argv = {"image", "generate"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto r = c.input.empty() ? cli.run(argv) : cli.runWithStdin(argv, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(backend.only().toolArgs(), c.wantArgs);
    std::string path = cli.cwd() + "/" + c.file;
    EXPECT_EQ(bvtest::readFile(path), png);
    EXPECT_EQ(bvtest::fileMode(path), 0600);
    EXPECT_EQ(r.out, R"({"bytes":)" + std::to_string(png.size()) +
                         R"(,"credits_charged":2.5,"format":"png","output":")" + c.file +
                         R"(","quality":"medium","size":"1024x1024"})"
                         "\n");
    EXPECT_EQ(r.err, kNotice);
  }
}

// Base64 with escapes ("\/" for "/") is read as the text it stands for.
TEST(ImageGenerate, EscapedBase64IsDecodedAsItsText) {
  const std::string data = samplePNG() + "\xff\xff\xff";
  std::string escaped;
  for (char ch : util::base64Encode(data)) escaped += ch == '/' ? std::string("\\/") : std::string(1, ch);
  ASSERT_NE(escaped.find("\\/"), std::string::npos);
  FakeBackend backend;
  backend.onTool("generate_image", reply(escaped));
  CLI cli(&backend);
  auto r = cli.run({"image", "generate", "--prompt", "p", "--output", "a.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.png"), data);
}

TEST(ImageGenerate, TranscodesToJPEGWithAlphaOnBlack) {
  struct Case {
    std::vector<std::string> flags;
    int64_t quality;
  };
  const Case cases[] = {
      {{"--output", "shots/hero.JPG"}, 80},
      {{"--output", "shots/hero.JPG", "--compression", "0"}, 80},
      {{"--output", "shots/hero.JPG", "--compression", "100"}, 100},
      {{"--output", "shots/hero.png", "--format", "jpeg", "--compression", "1"}, 1},
  };
  const std::string png = samplePNG();
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_image", reply(util::base64Encode(png)));
    CLI cli(&backend);
    std::vector<std::string> argv = {"image", "generate", "--prompt", "p"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    auto r = cli.run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    // JPEG is asked for as PNG, so no compression is sent.
    EXPECT_EQ(backend.only().toolArgs(),
              R"({"output_format":"png","prompt":"p","quality":"medium","size":"1024x1024"})");
    std::string path = cli.cwd() + "/" + c.flags[1];
    std::string file = bvtest::readFile(path);
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(file.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(file, *image::pngToJPEG(png, c.quality));
    EXPECT_EQ(bvtest::fileMode(path), 0600);
    EXPECT_EQ(r.out, R"({"bytes":)" + std::to_string(file.size()) +
                         R"(,"credits_charged":2.5,"format":"jpeg","output":")" + c.flags[1] +
                         R"(","quality":"medium","size":"1024x1024"})"
                         "\n");
  }
}

TEST(ImageGenerate, AlphaIsCompositedOntoBlack) {
  auto jpeg = image::pngToJPEG(samplePNG(), 100);
  ASSERT_TRUE(jpeg) << jpeg.error();
  unsigned width = 0;
  std::vector<unsigned char> rgb = decodeJPEG(*jpeg, width);
  ASSERT_EQ(width, 16u);
  const unsigned char* opaque = &rgb[(4 * 16 + 2) * 3];
  const unsigned char* clear = &rgb[(4 * 16 + 13) * 3];
  EXPECT_NEAR(opaque[0], 240, 12);
  EXPECT_NEAR(opaque[1], 120, 12);
  EXPECT_NEAR(opaque[2], 20, 12);
  for (int ch = 0; ch < 3; ++ch) EXPECT_LE(clear[ch], 12);
}

// The samples are taken as they are: no gamma conversion, whatever the depth
// or a gAMA chunk say; 16-bit samples keep their high byte.
TEST(ImageGenerate, TranscodeKeepsTheColours) {
  struct Case {
    const char* name;
    PNGDrawing png;
    unsigned char want[3];
  };
  const uint16_t r = 0x8080, g = 0x4040, b = 0xC0C0;  // (128,64,192)
  const Case cases[] = {
      {"16-bit RGB", {16, PNG_COLOR_TYPE_RGB, {r, g, b}}, {128, 64, 192}},
      {"16-bit RGB, low bytes set", {16, PNG_COLOR_TYPE_RGB, {0x80ff, 0x40ff, 0xc0ff}}, {128, 64, 192}},
      {"16-bit RGBA", {16, PNG_COLOR_TYPE_RGBA, {r, g, b, 0xffff}}, {128, 64, 192}},
      {"16-bit RGB interlaced", {16, PNG_COLOR_TYPE_RGB, {r, g, b}, 0, true}, {128, 64, 192}},
      {"16-bit RGB, gAMA 1/2.2", {16, PNG_COLOR_TYPE_RGB, {r, g, b}, 1 / 2.2}, {128, 64, 192}},
      {"16-bit grey", {16, PNG_COLOR_TYPE_GRAY, {0x4000}}, {64, 64, 64}},
      {"16-bit grey, half transparent", {16, PNG_COLOR_TYPE_GRAY_ALPHA, {0xc8c8, 0x8080}}, {100, 100, 100}},
      {"8-bit RGB, gAMA 1.0", {8, PNG_COLOR_TYPE_RGB, {r, g, b}, 1.0}, {128, 64, 192}},
      {"8-bit RGB, gAMA 1/2.2", {8, PNG_COLOR_TYPE_RGB, {r, g, b}, 1 / 2.2}, {128, 64, 192}},
      {"8-bit RGBA, gAMA 0.8", {8, PNG_COLOR_TYPE_RGBA, {r, g, b, 0xffff}, 0.8}, {128, 64, 192}},
      {"8-bit RGB", {8, PNG_COLOR_TYPE_RGB, {r, g, b}}, {128, 64, 192}},
  };
  for (const Case& c : cases) {
    auto jpeg = image::pngToJPEG(drawPNG(c.png), 100);
    ASSERT_TRUE(jpeg) << c.name << ": " << jpeg.error();
    unsigned width = 0;
    std::vector<unsigned char> rgb = decodeJPEG(*jpeg, width);
    ASSERT_EQ(width, 8u) << c.name;
    const unsigned char* px = &rgb[(3 * 8 + 3) * 3];
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], c.want[ch], 2) << c.name << ", channel " << ch;
  }
}

TEST(ImageGenerate, JPEGReplyIsWrittenAsReceived) {
  FakeBackend backend;
  backend.onTool("generate_image", reply(util::base64Encode("not even an image"), "jpeg"));
  CLI cli(&backend);
  auto r = cli.run({"image", "generate", "--prompt", "p", "--output", "a.jpeg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.jpeg"), "not even an image");
  EXPECT_NE(r.out.find(R"("format":"jpeg")"), std::string::npos) << r.out;
}

TEST(ImageGenerate, LocalFailuresComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    bool token;
    std::string err;
  };
  const Case cases[] = {
      {{}, "", false, bvtest::kNoCredential},
      {{"--output", "a.png"}, "", true, "--prompt is required (or pipe it via stdin)"},
      {{"--output", "a.png"}, " \n\t \n", true, "--prompt is required (or pipe it via stdin)"},
      {{}, "", true, "--prompt is required (or pipe it via stdin)"},
      {{"--prompt", "p"}, "", true, "--output is required (path to write the image file, e.g. public/hero.webp)"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    CLI cli(&backend);
    if (!c.token) cli.unsetEnv("BRIXVALE_TOKEN");
    std::vector<std::string> argv = {"image", "generate"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto r = c.input.empty() ? cli.run(argv) : cli.runWithStdin(argv, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
  }
}

TEST(ImageGenerate, BadRepliesWriteNothing) {
  struct Case {
    std::string output;
    std::string body;
    std::string err;  // exact, or a prefix when it ends in "…"
  };
  const Case cases[] = {
      {"a.png", "not json", "failed to parse backend response: …"},
      {"a.png", R"({"success":"yes"})", "failed to parse backend response: …"},
      {"a.png", R"({"success":true,"result":{"b64_json":7}})", "failed to parse backend response: …"},
      {"a.png", R"({"success":false,"error":"content policy"})", "content policy"},
      {"a.png", R"({"success":false})", "image generation failed"},
      {"a.png", R"({"result":{"b64_json":"QQ=="}})", "image generation failed"},
      {"a.png", R"({"success":true})", "backend returned no image data"},
      // Good image data does not hide a fault elsewhere in the reply.
      {"a.png", R"({"success":true,"result":{"b64_json":"QUJD","credits_charged":"2"}})",
       "failed to parse backend response: …"},
      {"a.png", R"({"success":true,"result":{"b64_json":"QUJD"}} x)", "failed to parse backend response: …"},
      {"a.png", R"({"success":true,"result":{"b64_json":"QUJD"},"result":{}})", "backend returned no image data"},
      {"a.png", R"({"success":false,"result":{"b64_json":"QUJD"}})", "image generation failed"},
      {"a.png", R"({"success":true,"result":{"b64_json":"QQ=*"}})",
       "failed to decode image data: illegal base64 data at input byte 2"},
      {"a.png", R"({"success":true,"result":{"b64_json":"QUJD\nQQ"}})",
       "failed to decode image data: illegal base64 data at input byte 5"},
      {"a.jpg", reply(util::base64Encode("GIF89a definitely not a png")),
       "failed to transcode the image to jpeg: decode png: …"},
      {"a.jpg", reply(util::base64Encode(pngClaiming(40000, 40000))),
       "failed to transcode the image to jpeg: decode png: image of 40000x40000 pixels is larger than allowed"},
      {"a.jpg", reply(util::base64Encode(pngClaiming(16384, 16384))),
       "failed to transcode the image to jpeg: decode png: image of 16384x16384 pixels is larger than allowed"},
      {"a.jpg", reply(util::base64Encode(samplePNG().substr(0, 60))),
       "failed to transcode the image to jpeg: decode png: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    FakeBackend backend;
    backend.onTool("generate_image", c.body);
    CLI cli(&backend);
    auto r = cli.run({"image", "generate", "--prompt", "p", "--output", c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string ellipsis = "…";
    if (c.err.size() >= ellipsis.size() && c.err.ends_with(ellipsis)) {
      std::string prefix = output::errorLine(c.err.substr(0, c.err.size() - ellipsis.size()));
      prefix.resize(prefix.size() - 2);  // drop the closing quote and brace
      EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
      EXPECT_GT(r.err.size(), prefix.size() + 3) << "the decoder's text is missing: " << r.err;
    } else {
      EXPECT_EQ(r.err, bvtest::errorLine(c.err));
    }
    EXPECT_FALSE(bvtest::exists(cli.cwd() + "/" + c.output));
    EXPECT_TRUE(tempLeftovers(cli.cwd()).empty());
  }
}

TEST(ImageGenerate, DirectoryAsTargetFailsAndLeavesNoTemporaryFile) {
  FakeBackend backend;
  backend.onTool("generate_image", reply(util::base64Encode(samplePNG())));
  CLI cli(&backend);
  ASSERT_EQ(mkdir((cli.cwd() + "/public").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((cli.cwd() + "/public/hero.png").c_str(), 0755), 0);
  bvtest::writeFile(cli.cwd() + "/public/hero.png/keep.txt", "keep");
  auto r = cli.run({"image", "generate", "--prompt", "p", "--output", "public/hero.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(R"({"error":"failed to write \"public/hero.png\": )", 0), 0u) << r.err;
  EXPECT_EQ(bvtest::readFile(cli.cwd() + "/public/hero.png/keep.txt"), "keep");
  EXPECT_TRUE(tempLeftovers(cli.cwd() + "/public").empty());
}

// ------------------------------------------------------------ writeFileAtomic

class WriteFileAtomic : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = bvtest::makeTempDir();
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    bvtest::removeAll(dir_);
  }
  std::string at(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string dir_;
  mode_t oldMask_ = 0;
};

TEST_F(WriteFileAtomic, BareNameGoesToTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string err = cmd::writeFileAtomic("plain.txt", "hello");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(bvtest::readFile(at("plain.txt")), "hello");
  EXPECT_EQ(bvtest::fileMode(at("plain.txt")), 0600);
  EXPECT_TRUE(tempLeftovers(dir_).empty());
}

TEST_F(WriteFileAtomic, CreatesMissingDirectories) {
  EXPECT_EQ(cmd::writeFileAtomic(at("a/b/c.bin"), std::string("\0\x01", 2)), "");
  EXPECT_EQ(bvtest::fileMode(at("a")), 0755);
  EXPECT_EQ(bvtest::fileMode(at("a/b")), 0755);
  EXPECT_EQ(bvtest::readFile(at("a/b/c.bin")), std::string("\0\x01", 2));
  EXPECT_EQ(bvtest::fileMode(at("a/b/c.bin")), 0600);
}

TEST_F(WriteFileAtomic, ReplacesWholeAndResetsTheMode) {
  bvtest::writeFile(at("f.txt"), "old content that is longer");
  ASSERT_EQ(chmod(at("f.txt").c_str(), 0644), 0);
  EXPECT_EQ(cmd::writeFileAtomic(at("f.txt"), "new"), "");
  EXPECT_EQ(bvtest::readFile(at("f.txt")), "new");
  EXPECT_EQ(bvtest::fileMode(at("f.txt")), 0600);
  EXPECT_EQ(cmd::writeFileAtomic(at("f.txt"), ""), "");
  EXPECT_EQ(bvtest::readFile(at("f.txt")), "");
}

TEST_F(WriteFileAtomic, ReplacesASymbolicLinkNotItsTarget) {
  bvtest::writeFile(at("target.txt"), "untouched");
  ASSERT_EQ(symlink("target.txt", at("link.txt").c_str()), 0);
  EXPECT_EQ(cmd::writeFileAtomic(at("link.txt"), "new"), "");
  EXPECT_EQ(bvtest::readFile(at("target.txt")), "untouched");
  struct stat st;
  ASSERT_EQ(lstat(at("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(bvtest::readFile(at("link.txt")), "new");
}

TEST_F(WriteFileAtomic, Failures) {
  bvtest::writeFile(at("file"), "x");
  ASSERT_EQ(mkdir(at("dir").c_str(), 0755), 0);
  bvtest::writeFile(at("dir/inside"), "kept");
  struct Case {
    std::string path;
    std::string prefix;
  };
  const Case cases[] = {
      {at("file/sub/x.txt"), "failed to create directory \"" + at("file/sub") + "\": "},
      {at("dir"), "failed to write \"" + at("dir") + "\": "},
      {at("dir/"), "failed to write \"" + at("dir/") + "\": "},
  };
  for (const Case& c : cases) {
    std::string err = cmd::writeFileAtomic(c.path, "data");
    EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
    EXPECT_GT(err.size(), c.prefix.size()) << "the system's reason is missing";
  }
  EXPECT_EQ(bvtest::readFile(at("file")), "x");
  EXPECT_EQ(bvtest::readFile(at("dir/inside")), "kept");
  EXPECT_TRUE(tempLeftovers(dir_).empty());
  EXPECT_TRUE(tempLeftovers(at("dir")).empty());
}

TEST_F(WriteFileAtomic, UnwritableDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ASSERT_EQ(mkdir(at("ro").c_str(), 0555), 0);
  std::string err = cmd::writeFileAtomic(at("ro/x.txt"), "data");
  std::string prefix = "failed to create temp file in \"" + at("ro") + "\": ";
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
}

}  // namespace
