// The demo's simulated speakerphone takes its --sim-fault values from the one table of
// simulated faults, as orvane12-cli --simulate does.
#include <QtTest>

#include "app/demo/DemoSpeakerphone.h"

using namespace orvane;

class DemoSpeakerphoneTest : public QObject {
    Q_OBJECT

private slots:
    void withoutFaultsItComesInNormalModeAfterASecond() {
        DemoSpeakerphone demo({});
        QCOMPARE(demo.Error(), std::string());
        QCOMPARE(demo.Bus().Speakerphone().Mode(), 0);  // not yet
        QTRY_COMPARE_WITH_TIMEOUT(demo.Bus().Speakerphone().Mode(), 1, 10000);
    }

    void theFaultsAreApplied() {
        DemoSpeakerphone demo({"refuse-switch=3", "update-mode"});
        QCOMPARE(demo.Error(), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(demo.Bus().Speakerphone().Mode(), 2, 10000);
    }

    void aValueThatDoesNotFitIsSaid() {
        DemoSpeakerphone demo({"vanish=x"});
        QCOMPARE(demo.Error(), std::string("the fault vanish does not take x"));
    }
};

QTEST_MAIN(DemoSpeakerphoneTest)
#include "test_demo_speakerphone.moc"
