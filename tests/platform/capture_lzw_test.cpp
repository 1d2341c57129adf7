// The capture's LZW, read back by giflib's decoder: the pixels come back
// exactly in the cases an encoder gets wrong (a string that is the one
// just added, a full table's clear, the 12-bit codes, a shorter parse that
// repeats a string the table has, a block boundary, one pixel).
#ifdef VURO_WITH_CAPTURE
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/capture/gif_lzw.h"

namespace {

struct Reader {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

int Read(GifFileType* gif, GifByteType* into, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count), reader->bytes.size() - reader->at);
  std::memcpy(into, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// A one-image GIF of `width` x rows around the encoder's data, decoded.
std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& pixels, int width) {
  const int height = static_cast<int>(pixels.size()) / width;
  Reader reader;
  std::vector<uint8_t>& file = reader.bytes;
  const uint8_t header[] = {'G',
                            'I',
                            'F',
                            '8',
                            '9',
                            'a',
                            static_cast<uint8_t>(width),
                            static_cast<uint8_t>(width >> 8),
                            static_cast<uint8_t>(height),
                            static_cast<uint8_t>(height >> 8),
                            0xf7,
                            0,
                            0};
  for (const uint8_t byte : header) file.push_back(byte);
  for (int i = 0; i < 768; ++i) file.push_back(0);
  const uint8_t image[] = {',',
                           0,
                           0,
                           0,
                           0,
                           static_cast<uint8_t>(width),
                           static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(height),
                           static_cast<uint8_t>(height >> 8),
                           0,
                           8};
  for (const uint8_t byte : image) file.push_back(byte);
  capture::EncodeLzw(pixels.data(), pixels.size(), file);
  file.push_back(0);
  file.push_back(';');
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, Read, &code);
  EXPECT_NE(gif, nullptr) << GifErrorString(code);
  if (gif == nullptr) return {};
  std::vector<uint8_t> decoded;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& saved = gif->SavedImages[0];
    decoded.assign(saved.RasterBits, saved.RasterBits + pixels.size());
  } else {
    ADD_FAILURE() << GifErrorString(gif->Error);
  }
  DGifCloseFile(gif, &code);
  return decoded;
}

TEST(CaptureLzw, EveryKindOfInputComesBackExactly) {
  std::mt19937 random(7);
  struct Case {
    std::string name;
    std::vector<uint8_t> pixels;
    int width;
  };
  std::vector<Case> cases;
  cases.push_back({"one pixel", {42}, 1});
  cases.push_back({"a run of one index (each string the one just added)", std::vector<uint8_t>(64000, 3), 320});
  std::vector<uint8_t> noise(64000);
  for (uint8_t& p : noise) p = static_cast<uint8_t>(random());
  cases.push_back({"noise (12-bit codes, a clear every 3,837 codes)", noise, 320});
  // Few indices in short repeats with runs between: the parse takes
  // shorter strings here, and repeats strings the table has.
  std::vector<uint8_t> sprites(64000);
  for (size_t i = 0; i < sprites.size(); ++i)
    sprites[i] = (i / 7) % 5 == 0 ? static_cast<uint8_t>(random() % 4) : static_cast<uint8_t>((i % 320) / 40 + 200);
  cases.push_back({"repeats and runs", sprites, 320});
  std::vector<uint8_t> rows(43650);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 291 < 20 ? static_cast<uint8_t>(i % 291 + random() % 2) : 255;
  cases.push_back({"a changed strip down a transparent rectangle", rows, 291});
  for (size_t length : {254u, 255u, 256u, 1019u, 1020u, 1021u}) {
    std::vector<uint8_t> some(length);
    for (uint8_t& p : some) p = static_cast<uint8_t>(random() % 3);
    cases.push_back({std::to_string(length) + " pixels (block boundaries)", some, static_cast<int>(length)});
  }
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.pixels, c.width), c.pixels) << c.name;
}

// The capture encodes a frame several ways and stops each as soon as it is
// no smaller than the best: a limit must stop exactly the longer ones.
TEST(CaptureLzw, ALimitStopsOnlyAnEncodingLongerThanIt) {
  std::vector<uint8_t> pixels(30000);
  std::mt19937 random(5);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 16);
  std::vector<uint8_t> whole, limited;
  ASSERT_TRUE(capture::EncodeLzw(pixels.data(), pixels.size(), whole));
  limited.assign(3, 0);  // what was there stays and does not count
  EXPECT_TRUE(capture::EncodeLzw(pixels.data(), pixels.size(), limited, whole.size()));
  EXPECT_EQ(std::vector<uint8_t>(limited.begin() + 3, limited.end()), whole);
  limited.clear();
  EXPECT_FALSE(capture::EncodeLzw(pixels.data(), pixels.size(), limited, whole.size() - 1));
  EXPECT_FALSE(capture::EncodeLzw(pixels.data(), pixels.size(), limited, 10));
}

}  // namespace
#endif
