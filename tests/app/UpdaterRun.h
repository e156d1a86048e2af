#pragma once
// The application started with the licence accepted, on a quick simulated speakerphone
// that is not plugged in yet: the fixture of the window's update and failure tests.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "firmware/FirmFile.h"
#include "sim/SimFirmwareReceiver.h"
#include "tools/ImageGen.h"

namespace orvane::test {

// The device's numbers for the component kinds in a begin request.
constexpr uint8_t KIND_CODE_UAMC = 3;
constexpr uint8_t KIND_CODE_FWUP = 2;

// The generator's components, against which what the device received is compared:
// never the program's own split of them.
inline std::vector<uint8_t> SmallComponent(int kind, const char* version = "1.04") {
    return imagegen::MakeComponent(kind, kind == FIRM_KIND_UAMC ? 20000 : 9000, version);
}

// A small image of this build's shape: UAMC then FWUP.
inline std::vector<uint8_t> SmallImage(const char* version = "1.04") {
    return imagegen::MakeImage(
        {SmallComponent(FIRM_KIND_UAMC, version), SmallComponent(FIRM_KIND_FWUP, version)});
}

// This build's image: UAMC of 2,738,684 bytes, then FWUP of 290,380 bytes.
inline std::vector<uint8_t> BuildComponent(int kind) {
    constexpr size_t UAMC_BYTES = 2738684;
    constexpr size_t FWUP_BYTES = 290380;
    const std::vector<uint8_t> image = imagegen::MakeBuildImage();
    if (kind == FIRM_KIND_UAMC) return {image.begin(), image.begin() + UAMC_BYTES};
    return {image.begin() + UAMC_BYTES, image.begin() + UAMC_BYTES + FWUP_BYTES};
}

class UpdaterRun {
public:
    explicit UpdaterRun(std::array<std::string, 5> versions = {"0100", "1.03", "1.03", "0100",
                                                               "0100"},
                        std::optional<std::vector<uint8_t>> image = SmallImage())
        : m_sim(MakeQuickSim(std::move(versions))) {
        m_app.m_prepare = [image = std::move(image)](TestUpdaterDlg& dialog) {
            dialog.m_imageOverride = image;
        };
        LicenceAnswerer accept(true);
        m_started = m_app.InitInstance();
    }
    ~UpdaterRun() {
        m_app.ExitInstance();
        SetAnswerTimeoutCapForTesting(0);
    }
    UpdaterRun(const UpdaterRun&) = delete;
    UpdaterRun& operator=(const UpdaterRun&) = delete;

    bool Started() const { return m_started; }
    TestUpdaterDlg* Dialog() const { return m_app.Dialog(); }
    SimSpeakerphone& Speakerphone() { return m_sim->Speakerphone(); }
    QLabel* Status() const { return Label(Dialog(), IDC_STATUS); }
    QPushButton* Start() const { return PushButton(Dialog(), IDC_START); }
    QPushButton* Close() const { return PushButton(Dialog(), IDC_CLOSE); }
    QLabel* Cell(int id) const { return Label(Dialog(), id); }
    UpdateSession& Session() const { return Dialog()->Session(); }

    bool Activate() {
        Dialog()->activateWindow();
        return QTest::qWaitForWindowActive(Dialog());
    }
    // Plugs the device in, in normal (1) or update (2) mode, and waits until the window
    // shows it.
    bool Plug(int mode = 1) {
        Speakerphone().PowerOn(mode);
        return QTest::qWaitFor([this] { return Dialog()->Core().StatusTextId() == 4000; }, 5000);
    }
    // Plugged in, Start pressed, with a settling slow enough to be caught while it runs.
    bool StartSlowUpdate() {
        if (!Plug()) return false;
        Session().Timings().sequence.settleStepMs = 25;
        QTest::mouseClick(Start(), Qt::LeftButton);
        return Dialog()->Core().State() == STATE_UPDATING;
    }
    bool WaitFinished() {
        return QTest::qWaitFor([this] { return Dialog()->Core().State() == STATE_FINISHED; },
                               60000);
    }
    std::vector<uint8_t> Written(uint8_t kindCode) {
        return Speakerphone().Firmware().Written(kindCode);
    }
    // Requests to switch the mode with that value (0 to update mode, 1 back).
    size_t SwitchRequests(uint8_t value) {
        size_t n = 0;
        for (const auto& r : m_sim->Link().Requests()) n += (r.code == 0x0001 && r.value == value);
        return n;
    }
    // Requests with that code.
    size_t Requests(uint16_t code) {
        size_t n = 0;
        for (const auto& r : m_sim->Link().Requests()) n += (r.code == code);
        return n;
    }

    std::unique_ptr<SimBusDevice> m_sim;
    MessageBoxRecorder m_boxes;
    TestUpdaterApp m_app;

private:
    bool m_started = false;
};

// Another window of the program comes to the front, so that the main window is not active.
inline bool ActivateOther(QWidget& other) {
    other.show();
    other.activateWindow();
    return QTest::qWaitForWindowActive(&other);
}

inline bool IsRed(QWidget* w) {
    return w->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}
inline bool IsBold(QWidget* w) { return w->font().weight() == QFont::Normal + 300; }

}  // namespace orvane::test
