// Stand-in until the art is drawn: makes the folder only.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::filesystem::create_directories(argv[1]);
  for (const char* name : {"gun2.pcx", "tausta.pcx", "torus1.mif", "torus2.mif", "ao!.mif", "lamp.mif",
                           "question.mif", "face.mif", "orbit.mif", "duck.mif"})
    std::ofstream(std::filesystem::path(argv[1]) / name, std::ios::binary);
  return 0;
}
