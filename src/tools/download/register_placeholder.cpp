// Placeholder registration until the family lands.
#include "tools/catalog/catalog.h"

namespace pavik::tools {
void registerDownloadTools(Registry&) {}
}  // namespace pavik::tools
