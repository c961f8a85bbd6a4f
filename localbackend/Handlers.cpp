#include "Registry.h"

// Each domain's registration, one line per file under handlers/.
void registerCrew(Registry &registry);
void registerDocuments(Registry &registry);
void registerPublicFunctions(Registry &registry);
void registerSitePlans(Registry &registry);
void registerTranslate(Registry &registry);

void registerAllHandlers(Registry &registry)
{
    registerCrew(registry);
    registerDocuments(registry);
    registerPublicFunctions(registry);
    registerSitePlans(registry);
    registerTranslate(registry);
}
