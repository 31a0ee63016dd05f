// Placeholder registration until the family lands.
#include "tools/catalog/catalog.h"

namespace pavik::tools {
void registerFileTools(Registry&) {}
void registerDirectoryTools(Registry&) {}
}  // namespace pavik::tools
