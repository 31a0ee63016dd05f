// Placeholder registration until the family lands.
#include "tools/catalog/catalog.h"

namespace pavik::tools {
void registerSearchTools(Registry&) {}
}  // namespace pavik::tools
