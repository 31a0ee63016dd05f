// Placeholder registration until the family lands.
#include "tools/catalog/catalog.h"

namespace pavik::tools {
void registerBuildTools(Registry&) {}
void registerShellTools(Registry&) {}
}  // namespace pavik::tools
