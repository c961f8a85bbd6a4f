// The site plan offers the owner every action on each farm, publishing included,
// and the server accepts each. Each is used once per farm here (the manager's
// test uses them twice): what this adds is publishing, with the edits made.
#include "SitePlanGrantsCheck.h"
#include "TestMain.h"

class TestSitePlanOwnerGrantsUse : public SitePlanGrantsCheck
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(DemoUser::Owner); }
    void cleanup() { use.cleanup(); }
    void planActionsOnEachFarm()
    {
        m_times = 1;
        visitPlans({kPlanNorth, kPlanHill});
    }
};

TL_TEST_MAIN(TestSitePlanOwnerGrantsUse)
#include "tst_siteplanownergrantsuse.moc"
