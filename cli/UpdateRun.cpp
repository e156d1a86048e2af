#include <unistd.h>

#include <optional>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Interruption.h"
#include "cli/ProgressBar.h"
#include "firmware/FirmFile.h"
#include "protocol/ResultCodes.h"
#include "resources/Resources.h"
#include "workers/UpdateSession.h"

namespace orvane::cli {

namespace {

// Draws the session's phases and progress on the terminal.
class BarListener : public UpdateListener {
public:
    explicit BarListener(ProgressBar& bar) : m_bar(bar) {}
    void OnPhase(const UpdateProgress& progress) override { m_bar.Show(progress); }
    void OnProgress(const UpdateProgress& progress) override { m_bar.Show(progress); }

private:
    ProgressBar& m_bar;
};

SessionTimings TimingsFor(const UpdateOptions& options) {
    SessionTimings timings;
    if (options.testTimings) {
        timings.watchIntervalMs = 20;
        timings.sequence.pollIntervalMs = 20;
        timings.sequence.settleStepMs = 10;
        timings.returnWaitMs = 3000;
    }
    return timings;
}

}  // namespace

int RunUpdate(const Output& out, const UpdateOptions& options) {
    UpdateSession session;
    session.Timings() = TimingsFor(options);
    // --verbose: device modes from the first report on, then phases and the result.
    VerboseListener verboseListener;
    if (options.verbose) session.SetListener(&verboseListener);

    const ImageLoadResult image = options.imageFile.empty()
                                      ? session.LoadImage(LoadCustomResource("BIN", 131))
                                      : session.LoadImageFile(options.imageFile);
    if (!image.Ok()) {
        nlohmann::json json = {
            {"result", nullptr}, {"name", "bad-image"}, {"error", image.Describe()}};
        if (const ComponentFinding* damage = image.Damage())
            json["component"] = ComponentJson(*damage);
        out.Emit(json);
        out.Note(image.Describe());
        return EXIT_FAILED;
    }
    if (!session.StartWatching()) {
        out.Emit({{"result", nullptr}, {"name", "watcher-failed"}});
        out.Note("The device watcher could not be started.");
        return EXIT_FAILED;
    }
    if (!session.WaitForFirstReport() || session.LastMode() == DEVICE_MODE_ABSENT) {
        out.Emit({{"result", nullptr}, {"name", "absent"}});
        out.Note("No ORVANE-12 speakerphone found. Check that it is connected by USB.");
        return EXIT_ABSENT;
    }
    if (!session.AnySlotNeedsUpdate() && !options.force) {
        out.Say("No update needed.");
        out.Emit({{"result", 0}, {"name", "ok"}, {"updated", false}});
        return EXIT_OK;
    }

    std::optional<ProgressBar> bar;
    std::optional<BarListener> listener;
    if (!out.Json() && isatty(STDOUT_FILENO)) {
        bar.emplace();
        listener.emplace(*bar);
        session.SetListener(&*listener);
    }
    if (options.verbose) {
        verboseListener.SetNext(listener ? &*listener : nullptr);
        session.SetListener(&verboseListener);
    }
    out.Note(
        "Updating the speakerphone's firmware. Keep it connected until the update has "
        "finished.");
    Interruption* interruption = options.interruption;
    if (interruption) interruption->EnterUpdate(&session.Owner());
    if (session.StartUpdate() != UpdateStart::Started) {
        if (interruption) interruption->LeaveUpdate();
        out.Emit({{"result", nullptr}, {"name", "start-failed"}});
        out.Note("The update could not be started.");
        return EXIT_FAILED;
    }
    // Suspend or shutdown in the middle would leave the device in update mode.
    if (!session.SleepLockError().empty()) {
        out.Note("Sleep and shutdown are not held off during the update: " +
                 session.SleepLockError() + ".");
    }
    int requestsSeen = 0;
    bool stopping = false;
    const int32_t result = session.AwaitResult([&] {
        const int requests = interruption ? interruption->Requests() : 0;
        if (requests == requestsSeen) return;
        requestsSeen = requests;
        if (requests == 1) {
            out.Note(
                "\nStopping now leaves the speakerphone in update mode until the update is "
                "run again. The update goes on; interrupt once more to stop it anyway.");
        } else if (!stopping) {
            stopping = true;
            out.Note("\nStopping the update after the request under way.");
            session.AbortUpdate();
        }
    });
    if (interruption) interruption->LeaveUpdate();
    if (bar) bar->Finish(result == 0);

    nlohmann::json json = {
        {"result", result}, {"name", ResultCodeName(result)}, {"updated", result == 0}};
    if (stopping && result != 0) {
        json["interrupted"] = true;
        out.Emit(json);
        out.Note(
            "The update was stopped. The speakerphone may be left in update mode: keep it "
            "connected and run the update again (orvane12-cli update) to complete it.");
        return ExitCodeForSignal(interruption->LastSignal());
    }
    if (result != 0) {
        out.Say(std::string("Failed to update firmware (") + ResultCodeName(result) + ").");
        out.Emit(json);
        return EXIT_FAILED;
    }
    out.Say("Firmware has been updated.");
    if (!options.verify) {
        out.Emit(json);
        return EXIT_OK;
    }

    out.Say("Waiting for the speakerphone to come back...");
    const ReadBack readBack = session.WaitForReturn();
    nlohmann::json versions;
    if (readBack.back) {
        for (const ReadBack::Slot& slot : readBack.written) {
            versions[FirmKindName(slot.slot)] = slot.deviceVersion;
        }
    }
    json["verified"] = readBack.verified;
    json["versions"] = versions;
    out.Emit(json);
    if (!readBack.back) {
        out.Note("The speakerphone did not come back in normal mode within 60 seconds.");
        return EXIT_NOT_VERIFIED;
    }
    if (!readBack.verified) {
        out.Note("The speakerphone still reports an older firmware version.");
        return EXIT_NOT_VERIFIED;
    }
    out.Say("Verified: the speakerphone runs the new firmware.");
    return EXIT_OK;
}

}  // namespace orvane::cli
