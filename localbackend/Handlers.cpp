#include "Registry.h"

// Each domain's registration, one line per file under handlers/.
void registerCrew(Registry &registry);
void registerFarms(Registry &registry);
void registerHarvests(Registry &registry);
void registerLiveStatus(Registry &registry);
void registerOverview(Registry &registry);
void registerPortal(Registry &registry);
void registerSitePlanScans(Registry &registry);
void registerSpaces(Registry &registry);
void registerTags(Registry &registry);
void registerTranslate(Registry &registry);

void registerAllHandlers(Registry &registry)
{
    registerCrew(registry);
    registerFarms(registry);
    registerHarvests(registry);
    registerLiveStatus(registry);
    registerOverview(registry);
    registerPortal(registry);
    registerSitePlanScans(registry);
    registerSpaces(registry);
    registerTags(registry);
    registerTranslate(registry);
}
