#include "cli/UpdateRun.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>

#include "cli/Diagnostics.h"
#include "cli/Interruption.h"
#include "cli/ProgressBar.h"
#include "cli/Speakerphones.h"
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
        if (!options.longReturnWait) timings.returnWaitMs = 3000;
    }
    return timings;
}

// The JSON and the note of a speakerphone left alone because the tool was asked to stop.
DeviceUpdate StoppedBeforeBegin(const UpdateOptions& options,
                                const std::function<void(const std::string&)>& note) {
    note(
        "Stopped as asked before the update of this speakerphone began; nothing was written to "
        "it.");
    return {
        StopExitCode(options),
        {{"result", nullptr}, {"name", "interrupted"}, {"updated", false}, {"interrupted", true}}};
}

// What a stopped update that did not complete left the speakerphone with, by what it
// really sent.
std::string StoppedUpdateText(const UpdateSession& session, int32_t result) {
    if (session.UpdateSentSwitchBack()) {
        return std::string("The update ended (") + ResultCodeName(result) +
               ") before it could be stopped; the switch back to normal mode was sent.";
    }
    if (!session.UpdateSentAnything()) {
        return "The update was stopped before anything was sent; the speakerphone was left as "
               "it was.";
    }
    return "The update was stopped; the switch back to normal mode was not sent. The "
           "speakerphone may be left in update mode: keep it connected and run the update "
           "again (orvane12-cli update) to complete it.";
}

}  // namespace

bool StopAsked(const UpdateOptions& options) {
    return options.interruption != nullptr && options.interruption->Requests() > 0;
}

int StopExitCode(const UpdateOptions& options) {
    return options.interruption != nullptr ? ExitCodeForSignal(options.interruption->LastSignal())
                                           : EXIT_FAILED;
}

DeviceUpdate UpdateDevice(const Output& out, const UpdateOptions& options, const std::string& path,
                          const std::string& prefix) {
    auto say = [&](const std::string& line) { out.Say(prefix + line); };
    auto note = [&](const std::string& line) { Output::Note(prefix + line); };
    // Asked to stop after an earlier speakerphone's update: this one waits for another run.
    if (StopAsked(options)) return StoppedBeforeBegin(options, note);
    UpdateSession session;
    // Set once the update's result is in: from then on any signal stops the tool, and with
    // it what the session would still send (the version reads of the speakerphone's return).
    std::atomic<bool> writingOver{false};
    // Signals reach the session only while it is there.
    Interruption* interruption = options.interruption;
    struct LeaveOnReturn {
        Interruption* interruption = nullptr;
        ~LeaveOnReturn() {
            if (interruption) interruption->LeaveUpdate();
        }
    } leave;
    session.Timings() = TimingsFor(options);
    // --verbose: device modes from the first report on, then phases and the result.
    VerboseListener verboseListener;
    if (options.verbose) session.SetListener(&verboseListener);
    // Only the speakerphone at that path: the watcher reports no other.
    session.SelectDevice(path);

    const ImageLoadResult image = options.imageFile.empty()
                                      ? session.LoadImage(LoadFirmwareImageResource())
                                      : session.LoadImageFile(options.imageFile);
    if (!image.Ok()) {
        note(image.Describe());
        nlohmann::json json = {
            {"result", nullptr}, {"name", "bad-image"}, {"error", image.Describe()}};
        if (const ComponentFinding* damage = image.Damage()) {
            json["component"] = ComponentJson(*damage);
        }
        return {EXIT_FAILED, json};
    }
    if (!session.StartWatching()) {
        note("The device watcher could not be started.");
        return {EXIT_FAILED, {{"result", nullptr}, {"name", "watcher-failed"}}};
    }
    if (!session.WaitForFirstReport() || session.LastMode() == DEVICE_MODE_ABSENT) {
        note(AbsenceText(session.NoPermission(), path));
        return {
            EXIT_ABSENT,
            {{"result", nullptr}, {"name", session.NoPermission() ? "no-permission" : "absent"}}};
    }
    // Another program talks to it: nothing is sent, not even a version query.
    if (session.DeviceBusy()) {
        note(BusyText(session.Watcher().ReportedDevice().path, session.BusyHolder()));
        return {
            EXIT_ABSENT,
            {{"result", nullptr}, {"name", "busy"}, {"holder", HolderJson(session.BusyHolder())}}};
    }
    // Opened without its lock, which cannot be had here: written so, the speakerphone could
    // take another program's requests in the middle of its firmware.
    if (!session.LockError().empty()) {
        note("The update is not started: the speakerphone's lock cannot be taken (" +
             session.LockError() +
             "), and without it another program could talk to the speakerphone during the "
             "update. Nothing was written.");
        return {EXIT_FAILED,
                {{"result", nullptr}, {"name", "no-lock"}, {"error", session.LockError()}}};
    }
    WarnAboutLock({}, session.LockLimit());
    // One in update mode is stuck there: the update is what brings it back.
    if (!session.AnySlotNeedsUpdate() && session.LastMode() != DEVICE_MODE_UPDATE &&
        !options.force) {
        say("No update needed.");
        return {EXIT_OK, {{"result", 0}, {"name", "ok"}, {"updated", false}}};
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
    if (interruption) {
        // The stop is made on the signal's own thread: the owner's may be inside a request
        // (the versions of a speakerphone back in update mode) for seconds.
        interruption->EnterUpdate(&session.Owner(), [&session, &writingOver](int requests) {
            if (requests >= 2 || writingOver.load()) session.AbortUpdate();
        });
        leave.interruption = interruption;
    }
    // Asked while this speakerphone was looked at: nothing has been sent to change it.
    if (StopAsked(options)) return StoppedBeforeBegin(options, note);
    note("Updating the speakerphone's firmware. Keep it connected until the update has finished.");
    const UpdateStart start = session.StartUpdate();
    if (start == UpdateStart::Stopped) return StoppedBeforeBegin(options, note);
    if (start != UpdateStart::Started) {
        note("The update could not be started.");
        return {EXIT_FAILED, {{"result", nullptr}, {"name", "start-failed"}}};
    }
    // Suspend or shutdown in the middle would leave the device in update mode.
    if (!session.SleepLockError().empty()) {
        note("Sleep and shutdown are not held off during the update: " + session.SleepLockError() +
             ".");
    }
    int requestsSeen = 0;
    bool stopping = false;
    const int32_t result = session.AwaitResult([&] {
        const int requests = interruption ? interruption->Requests() : 0;
        if (requests == requestsSeen) return;
        requestsSeen = requests;
        if (requests == 1) {
            note(std::string("\nStopping now leaves the speakerphone in update mode until the "
                             "update is run again. The update goes on, and the tool stops when "
                             "it has ended") +
                 (options.all ? ", without starting another speakerphone" : "") +
                 "; interrupt once more to stop it anyway.");
        } else if (!stopping) {
            stopping = true;
            note("\nStopping the update now; nothing more is sent.");
            session.AbortUpdate();
        }
    });
    writingOver.store(true);
    if (bar) bar->Finish(result == 0);

    nlohmann::json json = {
        {"result", result}, {"name", ResultCodeName(result)}, {"updated", result == 0}};
    if (stopping && result != 0) {
        json["interrupted"] = true;
        note(StoppedUpdateText(session, result));
        return {StopExitCode(options), json};
    }
    if (result != 0) {
        say(std::string("Failed to update firmware (") + ResultCodeName(result) + ").");
        return {EXIT_FAILED, json};
    }
    say("Firmware has been updated.");
    // The writing is over: a signal from here on ends the tool without waiting for the
    // speakerphone, which comes back by itself.
    auto stoppedAfterWriting = [&] {
        json["verified"] = false;
        json["interrupted"] = true;
        note(
            "Stopped as asked before the speakerphone came back: the firmware was written, but "
            "not verified. orvane12-cli versions shows what it runs once it is back.");
        return DeviceUpdate{StopExitCode(options), json};
    };
    if (StopAsked(options)) return stoppedAfterWriting();
    if (!options.verify) return {EXIT_OK, json};

    say("Waiting for the speakerphone to come back...");
    const ReadBack readBack = session.WaitForReturn([&] { return StopAsked(options); });
    if (StopAsked(options)) return stoppedAfterWriting();
    nlohmann::json versions;
    if (readBack.back) {
        for (const ReadBack::Slot& slot : readBack.written) {
            versions[FirmKindName(slot.slot)] = slot.deviceVersion;
        }
    }
    json["verified"] = readBack.verified;
    json["versions"] = versions;
    if (!readBack.back) {
        note("The speakerphone did not come back in normal mode within 60 seconds.");
        return {EXIT_NOT_VERIFIED, json};
    }
    if (!readBack.verified) {
        note("The speakerphone still reports an older firmware version.");
        return {EXIT_NOT_VERIFIED, json};
    }
    say("Verified: the speakerphone runs the new firmware.");
    return {EXIT_OK, json};
}

}  // namespace orvane::cli
