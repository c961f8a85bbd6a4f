// The site plan offers a viewer made manager of Hillside Greenhouses alone the
// manager's actions there and nothing on North Field Farm, and the same after
// each farm switch.
#include "SitePlanGrantsCheck.h"
#include "TestMain.h"

class TestSitePlanGrantsUse : public SitePlanGrantsCheck
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(DemoUser::Viewer); }
    void cleanup() { use.cleanup(); }
    void planActionsFollowTheFarm() { visitPlans({kPlanNorth, kPlanHill, kPlanNorth}); }
};

TL_TEST_MAIN(TestSitePlanGrantsUse)
#include "tst_siteplangrantsuse.moc"
