#include "Registry.h"

// Each domain's registration, one line per file under handlers/.

void registerAllHandlers(Registry &registry)
{
    Q_UNUSED(registry);
}
