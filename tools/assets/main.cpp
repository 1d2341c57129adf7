// vuro-assets: draws every data file of the game.
//   vuro-assets DIR               the ten data files into DIR
//   vuro-assets --sheet FILE.png  a contact sheet of all of it
//   vuro-assets --icons DIR       the desktop icons, DIR/vuro-taplimo-SIZE.png, and the web
//                                 page's, DIR/icon-192.png, icon-512.png, icon-maskable-512.png
// They may be given together.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/assets/contact_sheet.h"
#include "tools/assets/file_formats.h"
#include "tools/assets/icon.h"
#include "tools/assets/palette.h"
#include "tools/assets/scenery.h"
#include "tools/assets/targets.h"

namespace {

// Exit statuses in the sysexits.h convention: 64 for a bad command line, 73 for an output that
// cannot be made. main adds 70 for an exception.
constexpr int kUsage = 64, kCannotWrite = 73;

// An existing file is replaced. The one test at the end covers a failed open too, because writing
// to a stream that did not open does nothing and leaves it in the failed state.
bool WriteBytes(const std::filesystem::path& path, const assets::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows up only then, such as a full disk, is still
  // caught by the test below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "vuro-assets: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

// Fails early, before the drawing, when an output cannot be made.
bool PrepareOutputs(const std::string& dataDir, const std::string& sheetPath, const std::string& iconDir) {
  for (const std::string& dir : {dataDir, iconDir}) {
    // An empty path means that this output was not asked for.
    if (dir.empty()) continue;
    std::error_code error;
    // A directory that already exists is no error here, so the tool can run again over its earlier
    // output.
    std::filesystem::create_directories(dir, error);
    if (error) {
      std::fprintf(stderr, "vuro-assets: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
      return false;
    }
  }
  if (!sheetPath.empty()) {
    // A bare name such as "sheet.png" has an empty parent path; making it absolute first yields
    // the current folder. Unlike the two directories above, this folder is not created.
    const std::filesystem::path parent = std::filesystem::absolute(sheetPath).parent_path();
    if (!std::filesystem::is_directory(parent)) {
      std::fprintf(stderr, "vuro-assets: no folder %s for the sheet\n", parent.string().c_str());
      return false;
    }
  }
  return true;
}

// Finds the face animation by its file name and draws each icon from its first frame: six theme
// sizes, two web sizes and the maskable one. Stops at the first failure, leaving the icons already
// written in place.
bool WriteIcons(const std::string& iconDir, const std::vector<assets::Animation>& targets) {
  using assets::IconShape;
  for (const assets::Animation& a : targets) {
    // The std::string makes this a comparison of text; two char pointers would compare addresses.
    if (std::string(a.fileName) != "face.mif") continue;
    struct Icon {
      std::string name;
      int size;
      IconShape shape;
    };
    std::vector<Icon> icons;
    for (int size : assets::kIconSizes)
      icons.push_back({"vuro-taplimo-" + std::to_string(size), size, IconShape::kPlain});
    for (int size : assets::kWebIconSizes) icons.push_back({"icon-" + std::to_string(size), size, IconShape::kPlain});
    icons.push_back({"icon-maskable-512", 512, IconShape::kMaskable});
    for (const Icon& icon : icons) {
      const std::string path = (std::filesystem::path(iconDir) / (icon.name + ".png")).string();
      std::string error;
      if (!assets::WriteIcon(path, a.frames.front(), icon.size, error, icon.shape)) {
        std::fprintf(stderr, "vuro-assets: %s\n", error.c_str());
        return false;
      }
    }
  }
  return true;
}

// Everything is drawn once, whichever outputs were asked for, and then shared between them.
int Run(const std::string& dataDir, const std::string& sheetPath, const std::string& iconDir) {
  using namespace assets;
  if (!PrepareOutputs(dataDir, sheetPath, iconDir)) return kCannotWrite;
  const Picture shownBackdrop = DrawBackdrop();
  const Picture storedBackdrop = StoredBackdrop(shownBackdrop);
  const Picture gun = DrawGun();
  const std::vector<Animation> targets = DrawTargets();

  if (!dataDir.empty()) {
    const std::filesystem::path dir(dataDir);
    if (!WriteBytes(dir / "gun2.pcx", EncodePcx(gun, PaletteBytes()))) return kCannotWrite;
    // Indices and palette are both reversed here: a shown index of 128 is stored as 127, and entry
    // 127 of the reversed palette holds game entry 128.
    if (!WriteBytes(dir / "tausta.pcx", EncodePcx(storedBackdrop, PaletteBytes(true)))) return kCannotWrite;
    for (const Animation& a : targets)
      if (!WriteBytes(dir / a.fileName, BuildAnimationFile(a, std::string(a.fileName) == "face.mif")))
        return kCannotWrite;
  }
  if (!sheetPath.empty()) {
    std::string error;
    // Goes through the stored backdrop instead of the shown one, so the sheet presents what the
    // game makes of the file.
    if (!WriteContactSheet(sheetPath, PreparedBackdrop(storedBackdrop, gun), gun, targets, error)) {
      std::fprintf(stderr, "vuro-assets: %s\n", error.c_str());
      return kCannotWrite;
    }
  }
  if (!iconDir.empty() && !WriteIcons(iconDir, targets)) return kCannotWrite;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir, sheetPath, iconDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without a value fails this test and, as it starts with '-', ends in the last
    // branch.
    if (arg == "--sheet" && i + 1 < argc) {
      sheetPath = argv[++i];
    } else if (arg == "--icons" && i + 1 < argc) {
      iconDir = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && dataDir.empty()) {
      dataDir = arg;
    } else {
      // A second directory, an empty argument or an unknown option drops whatever was already
      // parsed, so the check below prints the usage and nothing is drawn.
      dataDir.clear();
      sheetPath.clear();
      iconDir.clear();
      break;
    }
  }
  if (dataDir.empty() && sheetPath.empty() && iconDir.empty()) {
    std::fprintf(stderr, "usage: vuro-assets [DIR] [--sheet FILE.png] [--icons DIR]\n");
    return kUsage;
  }
  // An exception from a drawing thread arrives here as well, since DrawTargets rethrows it on the
  // calling thread.
  try {
    return Run(dataDir, sheetPath, iconDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuro-assets: %s\n", e.what());
    return 70;
  }
}
