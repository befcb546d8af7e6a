#pragma once
#include <filesystem>

namespace orv::demo {

// Pictures of the first demo products below `home`: for P0000 to P0002 a main picture and two
// document pictures of 1200 × 900, drawn here (a garment on a coloured ground).
void GeraImagens(const std::filesystem::path& home);

}  // namespace orv::demo
