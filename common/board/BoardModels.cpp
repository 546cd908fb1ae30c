/*
 * Maps a board name to its model number through a fixed table, which alone decides what counts as
 * a family name, and builds the default file name of a model from its number.
 */
#include "common/board/BoardModels.h"

#include <array>

namespace kelm {
namespace {

struct FamilyName {
  const char* name;
  int model;
};
constexpr std::array<FamilyName, 9> kFamilyNames = {{
    {"Pci7300MF", 7300},
    {"Pci7301MF", 7301}, {"Pci7301MF-V", 7301},
    {"Pci7302MF", 7302}, {"Pci7302MF-V", 7302},
    {"Pci7303HR", 7303}, {"Pci7303HR-V", 7303},
    {"Pci7304HR", 7304}, {"Pci7304HR-V", 7304},
}};

}  // namespace

int ModelFromBoardName(const std::string& boardName) {
  for (const FamilyName& f : kFamilyNames)
    if (boardName == f.name) return f.model;
  return 0;
}

bool IsFamilyBoardName(const std::string& boardName) { return ModelFromBoardName(boardName) != 0; }

std::string DefaultConFileName(int modelNumber, bool variantV) {
  if (modelNumber < 7300 || modelNumber > 7304) return {};
  // The 7300 has no "-V" variant: its file is the same either way.
  const bool withV = variantV && modelNumber != 7300;
  // A 7300 asked for with variantV true still gives "pci7300.con"; a 7304 gives "pci7304-V.con".
  return "pci" + std::to_string(modelNumber) + (withV ? "-V" : "") + ".con";
}

}  // namespace kelm
