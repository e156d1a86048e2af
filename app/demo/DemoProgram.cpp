/*
 * Runs the application object's Main with extras that add the fault option and own the simulated
 * speakerphone.
 */
#include "app/demo/DemoProgram.h"

#include <cstdlib>
#include <memory>

#include "app/demo/DemoSpeakerphone.h"

namespace orvane {
namespace {

class DemoExtras : public ProgramExtras {
public:
    void AddOptions(AppArguments& arguments) override {
        arguments.AddSimFaultOption(DemoSpeakerphone::FaultHelp(), &DemoSpeakerphone::CheckFault);
    }
    std::string Start(const AppArguments& arguments) override {
        // Nothing in the program sets the environment.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        const bool testTimings = std::getenv("ORVANE12_TEST_TIMINGS") != nullptr;
        // Only the variable's presence counts, not its value. The object is made before its error
        // is read, so a refused fault leaves it in place until End.
        m_speakerphone = std::make_unique<DemoSpeakerphone>(arguments.SimFaults(), testTimings);
        const std::string& error = m_speakerphone->Error();
        return error.empty() ? std::string() : "--sim-fault: " + error + ".";
    }
    // Does nothing when Start never ran, as the pointer is then still null.
    void End() override { m_speakerphone.reset(); }

private:
    std::unique_ptr<DemoSpeakerphone> m_speakerphone;
};

}  // namespace

int DemoMain(UpdaterAppCore& app, int& argc, char** argv) {
    DemoExtras extras;
    return app.Main(DEMO_PROGRAM, argc, argv, &extras);
}

}  // namespace orvane
