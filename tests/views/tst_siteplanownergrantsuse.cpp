// The site plan offers the owner every action on each farm, publishing included,
// and the server accepts each.
#include "SitePlanGrantsCheck.h"
#include "TestMain.h"

class TestSitePlanOwnerGrantsUse : public SitePlanGrantsCheck
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(DemoUser::Owner); }
    void cleanup() { use.cleanup(); }
    void planActionsOnEachFarm() { visitPlans({kPlanNorth, kPlanHill}); }
};

TL_TEST_MAIN(TestSitePlanOwnerGrantsUse)
#include "tst_siteplanownergrantsuse.moc"
