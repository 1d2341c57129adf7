// A GIF read back frame by frame, as a viewer shows it, with giflib.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vurotest {

// A frame as a viewer shows it: the file's image for it drawn over the
// screen the frames before left, where its pixels are not transparent.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;                  // the screen's
  int delay = 0;                                                 // hundredths of a second
  std::vector<uint8_t> pixels;                                   // the screen's, as indices
  std::array<uint8_t, 768> rgb{};                                // the frame's colour table
  int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;  // the image the file holds
};

// Reads the GIF frame by frame, never more than one in memory; false with
// `error` when it does not decode, or when a viewer would show something
// else than the frame's indices through its colour table: a pixel it keeps
// from before under a colour its index no longer has, or one never drawn.
inline bool ForEachFrame(const std::filesystem::path& path, const std::function<void(const GifFrame&)>& each,
                         std::string& error) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    error = GifErrorString(code);
    return false;
  }
  GifFrame frame;
  frame.width = gif->SWidth;
  frame.height = gif->SHeight;
  const size_t screen = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  frame.pixels.assign(screen, 0);
  std::vector<uint8_t> colours(3 * screen);  // what the viewer shows
  std::vector<bool> drawn(screen, false);
  std::vector<GifPixelType> line;
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  int number = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool ok = true;
  while (ok && type != TERMINATE_RECORD_TYPE) {
    ok = DGifGetRecordType(gif, &type) == GIF_OK;
    if (ok && type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif) == GIF_OK && !gif->Image.Interlace;
      if (!ok) break;
      const GifImageDesc& image = gif->Image;
      frame.areaLeft = image.Left;
      frame.areaTop = image.Top;
      frame.areaWidth = image.Width;
      frame.areaHeight = image.Height;
      const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
      ok = map != nullptr && map->ColorCount == 256 && image.Left >= 0 && image.Top >= 0 &&
           image.Left + image.Width <= frame.width && image.Top + image.Height <= frame.height &&
           (control.DisposalMode == DISPOSE_DO_NOT || control.DisposalMode == DISPOSAL_UNSPECIFIED);
      if (!ok) {
        error = "frame " + std::to_string(number) + ": no table, outside the screen or not kept";
        break;
      }
      for (int i = 0; i < 256; ++i) {
        frame.rgb[static_cast<size_t>(3 * i)] = map->Colors[i].Red;
        frame.rgb[static_cast<size_t>(3 * i + 1)] = map->Colors[i].Green;
        frame.rgb[static_cast<size_t>(3 * i + 2)] = map->Colors[i].Blue;
      }
      line.resize(static_cast<size_t>(image.Width));
      for (int y = 0; ok && y < image.Height; ++y) {
        ok = DGifGetLine(gif, line.data(), image.Width) == GIF_OK;
        for (int x = 0; ok && x < image.Width; ++x) {
          if (line[static_cast<size_t>(x)] == control.TransparentColor) continue;
          const size_t at = static_cast<size_t>(image.Top + y) * static_cast<size_t>(frame.width) +
                            static_cast<size_t>(image.Left + x);
          frame.pixels[at] = line[static_cast<size_t>(x)];
          std::copy_n(&frame.rgb[3 * size_t{line[static_cast<size_t>(x)]}], 3, &colours[3 * at]);
          drawn[at] = true;
        }
      }
      if (!ok) break;
      for (size_t at = 0; ok && at < screen; ++at) {
        ok = drawn[at] && std::equal(&colours[3 * at], &colours[3 * at + 3], &frame.rgb[3 * size_t{frame.pixels[at]}]);
        if (!ok)
          error = "frame " + std::to_string(number) + ": pixel " + std::to_string(at) +
                  (drawn[at] ? " keeps a colour its index no longer has" : " is never drawn");
      }
      if (!ok) {
        DGifCloseFile(gif, &code);
        return false;
      }
      frame.delay = control.DelayTime;
      control = GraphicsControlBlock{};
      control.TransparentColor = NO_TRANSPARENT_COLOR;
      each(frame);
      ++number;
    } else if (ok && type == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      ok = DGifGetExtension(gif, &function, &block) == GIF_OK;
      if (ok && function == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
        ok = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK;
      while (ok && block != nullptr) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
    }
  }
  if (!ok && error.empty()) error = GifErrorString(gif->Error);
  DGifCloseFile(gif, &code);
  return ok;
}

}  // namespace vurotest
