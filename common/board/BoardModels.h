#pragma once
// The boards of the family as the configuration file names them, and the
// default configuration file of each model.

#include <string>

namespace kelm {

// 7300..7304 for one of the nine family names (compared with case), else 0.
int ModelFromBoardName(const std::string& boardName);
bool IsFamilyBoardName(const std::string& boardName);
// "pci7302-V.con" and the like; "" for a model outside the family.
std::string DefaultConFileName(int modelNumber, bool variantV);

}  // namespace kelm
