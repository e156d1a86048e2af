// The application object: start-up, a second copy, exit codes, the version resource.
#include <QtTest>

#include "GuiTestSupport.h"
#include "app/qt/CAboutDlg.h"
#include "firmware/FirmFile.h"
#include "resources/VersionResource.h"
#include "sim/SimFirmwareReceiver.h"
#include "texts/Texts.h"
#include "tools/ImageGen.h"

using namespace orvane;
using namespace orvane::test;

// The tests that start the program create the simulator and the box recorder before the
// application, so that on the way out the application is destroyed first, while both still exist.
// New tests should keep that order.
class UpdaterAppTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetUserLocale("en_US.UTF-8"); }
    // The cap is shared by the whole process. cleanup() runs after each data row, also after one
    // that a failed check left early, so a cap does not carry over into the next.
    void cleanup() { SetAnswerTimeoutCapForTesting(0); }

    void readsTheBuildsVersionResource() {
        const ProductVersionInfo info = ReadProductVersion(ProgramVersionResource());
        QCOMPARE(QString::fromStdU16String(info.productName),
                 QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(info.major, 1);
        QCOMPARE(info.minor, 0);
        QCOMPARE(info.build, 0);
    }

    // The name and the numbers fall back apart from each other: without a translation the name is
    // empty but 2, 1 and 3 stay, and without the fixed block the numbers are 0 but the name stays.
    void versionResourceFallbacks_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("build");
        QTest::newRow("no resource") << 0 << QString() << 0 << 0 << 0;
        QTest::newRow("no translation") << 1 << QString() << 2 << 1 << 3;
        QTest::newRow("name under another translation") << 2 << QString() << 2 << 1 << 3;
        QTest::newRow("no fixed block") << 3 << QStringLiteral("Name") << 0 << 0 << 0;
        QTest::newRow("64 characters kept whole")
            << 4 << QString(64, QLatin1Char('N')) << 2 << 1 << 3;
        QTest::newRow("65 characters cut to 64")
            << 5 << QString(64, QLatin1Char('N')) << 2 << 1 << 3;
    }
    void versionResourceFallbacks() {
        QFETCH(int, shape);
        // The low word is the language and the high word the code page, while the string's path
        // puts the language first: 0x04B00409 leads to "040904b0". The German value leads to
        // "040704b0", for which there is no string, so the name comes out empty.
        static const uint32_t usEnglish[] = {0x04B00409};
        static const uint32_t german[] = {0x04B00407};
        static const std::u16string name64(64, u'N');
        static const std::u16string name65(65, u'N');
        const VersionStringValue strings[] = {
            {u"\\StringFileInfo\\040904b0\\ProductName",
             shape == 4 ? std::u16string_view(name64)
                        : (shape == 5 ? std::u16string_view(name65) : u"Name")}};
        // Each version word holds two 16-bit halves: 0x00020001 gives major 2 and minor 1, and
        // 0x00030000 gives build 3 and a last part of 0, which the result does not carry.
        const VersionFixedInfo fixed = {0, 0, (2u << 16) | 1u, (3u << 16) | 0u};
        VersionResource resource{usEnglish, strings, &fixed};
        // Shapes 1 to 3 each spoil one part of a full resource. Shapes 4 and 5 leave it full and
        // differ only in the length of the name above, and shape 0 passes null instead.
        if (shape == 1) resource.translations = {};
        if (shape == 2) resource.translations = german;
        if (shape == 3) resource.fixed = nullptr;
        const ProductVersionInfo info = ReadProductVersion(shape == 0 ? nullptr : &resource);
        QTEST(QString::fromStdU16String(info.productName), "name");
        QTEST(info.major, "major");
        QTEST(info.minor, "minor");
        QTEST(info.build, "build");
    }

    void aboutBoxShowsNameAndVersion_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.0.0.0") << 1 << 0 << 0
                                 << QStringLiteral("ORVANE-12 FW-Updater  Version 1.00");
        // Minor and build follow the point with nothing between them, so 2, 1 and 3 give 2.13,
        // just as 1, 0 and 0 give 1.00.
        QTest::newRow("2.1.3.0") << 2 << 1 << 3
                                 << QStringLiteral("ORVANE-12 FW-Updater  Version 2.13");
    }
    void aboutBoxShowsNameAndVersion() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, build);
        // The About box is given no arguments: the name, version and language reach it through the
        // application object, which therefore has to exist and be filled in before the box is
        // made.
        CUpdaterApp app;
        app.m_productName = u"ORVANE-12 FW-Updater";
        app.m_productVersionMajor = major;
        app.m_productVersionMinor = minor;
        app.m_productVersionBuild = build;
        app.m_language = LANG_INDEX_JAPANESE;
        CAboutDlg about;
        QTEST(Label(&about, IDC_ABOUT_VERSION)->text(), "expected");
        QCOMPARE(about.windowTitle(), QStringLiteral("ORVANE-12 FW-Updaterについて"));
        QCOMPARE(PushButton(&about, IDC_OK)->text(), QStringLiteral("OK"));
        QVERIFY(!Label(&about, IDC_ABOUT_ICON)->pixmap().isNull());
    }

    void secondCopyIsRefusedInItsLanguage_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << QByteArray("en_GB.UTF-8")
                                 << QStringLiteral("ORVANE-12 FW-Updater is already running.");
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8")
                                  << QStringLiteral("ORVANE-12 FW-Updaterは既に起動しています。");
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8")
                                 << QStringLiteral("ORVANE-12 FW-Updater 已经运行。");
    }
    void secondCopyIsRefusedInItsLanguage() {
        QFETCH(QByteArray, locale);
        // Replaces the English locale from init(), and has to come before either copy starts.
        SetUserLocale(locale.constData());
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        // On the heap, so that it can be destroyed in the middle of the test, before the third
        // copy starts.
        auto first = std::make_unique<TestUpdaterApp>();
        {
            // The answerer lives only for the first copy's start. The second copy has none, so it
            // must be refused before it shows a licence, which nobody here would answer.
            LicenceAnswerer accept(true);
            QVERIFY(first->InitInstance());
        }
        QTRY_COMPARE(first->Dialog()->Core().StatusTextId(), 4001);

        CUpdaterApp second;
        QVERIFY(!second.InitInstance());
        // Being refused is no error: InitInstance returns false, yet the exit code is 0.
        QCOMPARE(second.ExitInstance(), 0);
        QCOMPARE(boxes.m_boxes.size(), size_t{1});
        QTEST(boxes.m_boxes[0].text, "text");
        QCOMPARE(boxes.m_boxes[0].caption, QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(boxes.m_boxes[0].icon, MessageBoxIcon::Information);
        QCOMPARE(boxes.m_boxes[0].buttons, MessageBoxButtons::Ok);
        QVERIFY(boxes.m_boxes[0].owner == nullptr);

        // The first copy goes on as it was.
        QVERIFY(!first->IsQuitPosted());
        QVERIFY(first->Dialog()->isVisible());
        QVERIFY(first->Dialog()->IsWindowEnabled());
        QCOMPARE(first->Dialog()->Core().State(), int32_t{STATE_READY});

        // Once it has ended, a new copy starts.
        first->ExitInstance();
        first.reset();
        TestUpdaterApp third;
        LicenceAnswerer accept(true);
        QVERIFY(third.InitInstance());
        QCOMPARE(boxes.m_boxes.size(), size_t{1});
        third.ExitInstance();
    }

    void decliningTheLicenceEndsWithCode2() {
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        LicenceAnswerer decline(false);
        QCOMPARE(app.Run(), QUIT_CODE_CLOSED);
        QVERIFY(boxes.m_boxes.empty());
    }

    void damagedBuiltInImageEndsWithCode3() {
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        // Run() makes the dialog itself, so the test cannot reach it beforehand; this hook is
        // handed the dialog and puts the damaged image in place of the built-in one.
        app.m_prepare = [](TestUpdaterDlg& dialog) {
            std::vector<uint8_t> image =
                imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04"),
                                     imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04")});
            // The cut takes 10 bytes off the end, so the UAMC component in front stays whole. One
            // bad component is enough to refuse the image.
            image.resize(image.size() - 10);  // the FWUP component is cut short
            dialog.m_imageOverride = image;
        };
        LicenceAnswerer accept(true);
        QCOMPARE(app.Run(), QUIT_CODE_ERROR);
        QCOMPARE(boxes.m_boxes.size(), size_t{1});
        QCOMPARE(boxes.m_boxes[0].text, QStringLiteral("Failed to format the updating firmware."));
        QVERIFY(sim->Speakerphone().Firmware().Written(3).empty());
    }

    void initialisationErrorsEndWithCode3_data() {
        QTest::addColumn<bool>("missingImage");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing image")
            << true << QStringLiteral("Failed to format the updating firmware.");
        QTest::newRow("watcher fails") << false
                                       << QStringLiteral(
                                              "Cannot find ORVANE-12.\r\nCheck your connection and "
                                              "try again.");
    }
    void initialisationErrorsEndWithCode3() {
        QFETCH(bool, missingImage);
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        app.m_prepare = [missingImage](TestUpdaterDlg& dialog) {
            if (missingImage) {
                // emplace() without arguments makes an override that is present but holds no
                // bytes, which is not the same as having no override.
                dialog.m_imageOverride.emplace();
            } else {
                // A watcher that already runs cannot be started.
                dialog.Session().Watcher().Start("busy", 0);
            }
        };
        LicenceAnswerer accept(true);
        QCOMPARE(app.Run(), QUIT_CODE_ERROR);
        QCOMPARE(boxes.m_boxes.size(), size_t{1});
        QTEST(boxes.m_boxes[0].text, "text");
        QCOMPARE(boxes.m_boxes[0].caption, QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(boxes.m_boxes[0].icon, MessageBoxIcon::Error);
    }
};

QTEST_MAIN(UpdaterAppTest)
#include "test_updater_app.moc"
