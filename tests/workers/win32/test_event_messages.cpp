// The message table that the tool and the desktop programs carry for their records in the
// Application log: for each outcome's event ID, the text the Event Viewer shows, made from
// the program file itself with the record's fields as insertion strings. Its first line is
// the journal's message of the same record, so that the two systems say the same.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "workers/UpdateRecord.h"

using namespace orvane;

namespace {

// A path of this machine as Wine's programs name it.
std::wstring WindowsPath(const std::string& path) {
    std::string windows = path.rfind('/', 0) == 0 ? "Z:" + path : path;
    for (char& c : windows) {
        if (c == '/') c = '\\';
    }
    return Widen(windows);
}

// The text of message id in the program file with these insertion strings, as FormatMessage
// makes it for the Event Viewer; "" with why in error when there is none.
std::string EventText(const std::string& program, uint32_t id,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      std::string& error) {
    HMODULE module = LoadLibraryExW(WindowsPath(program).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        error = "cannot load " + program + " (" + std::to_string(GetLastError()) + ")";
        return {};
    }
    std::vector<std::wstring> strings;
    for (const auto& field : fields) strings.push_back(Widen(field.second));
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring& s : strings)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
            FORMAT_MESSAGE_ALLOCATE_BUFFER,
        module, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&buffer), 0, reinterpret_cast<va_list*>(arguments.data()));
    const DWORD formatError = GetLastError();
    FreeLibrary(module);
    if (length == 0) {
        error = "no message " + std::to_string(id) + " in " + program + " (" +
                std::to_string(formatError) + ")";
        return {};
    }
    std::string text = Narrow(std::wstring(buffer, length));
    LocalFree(buffer);
    return text;
}

std::vector<std::string> Programs() {
    std::vector<std::string> programs = {ORVANE12_CLI_PATH};
#ifdef ORVANE12_UPDATER_PATH
    programs.push_back(ORVANE12_UPDATER_PATH);
#endif
    return programs;
}

TEST(EventMessages, EachProgramShowsEachOutcomeWithItsNineValues) {
    UpdateAttempt attempt;
    attempt.program = "orvane12-cli.exe";
    attempt.devicePath = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
    attempt.versionsBefore = {"100", "1.03", "1.03", "100", "100"};
    attempt.imageVersions = "UAMC=1.04 FWUP=1.04";
    attempt.durationMs = 61234;
    struct Case {
        const char* name;
        int32_t result;
        UpdateAttempt::Verified verified;
        const char* firstLine;
        const char* verifiedText;
    } cases[] = {
        {"updated", 0, UpdateAttempt::Verified::Yes,
         "The firmware of the ORVANE-12 speakerphone at PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2) "
         "was updated.",
         "yes"},
        {"not confirmed", 0, UpdateAttempt::Verified::No,
         "The firmware of the ORVANE-12 speakerphone at PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2) "
         "was written, but the speakerphone did not confirm its new versions.",
         "no"},
        {"failed", -7, UpdateAttempt::Verified::NotChecked,
         "The firmware update of the ORVANE-12 speakerphone at "
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2) failed: ERR_TIMEOUT (-7).",
         "not-checked"},
    };
    for (const std::string& program : Programs()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(program + ": " + c.name);
            attempt.result = c.result;
            attempt.verified = c.verified;
            if (c.result == 0) {
                attempt.versionsAfter =
                    std::array<std::string, 5>{"100", "1.04", "1.04", "100", "100"};
            } else {
                attempt.versionsAfter.reset();
            }
            const SystemLogRecord record = MakeUpdateRecord(attempt);
            std::string error;
            const std::string text = EventText(program, record.eventId, record.fields, error);
            ASSERT_EQ(error, "");
            const std::string after =
                c.result == 0 ? "TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=100" : "(not read)";
            EXPECT_EQ(text, std::string(c.firstLine) +
                                "\r\n\r\nResult: " + std::to_string(c.result) + " (" +
                                (c.result == 0 ? "ok" : "ERR_TIMEOUT") +
                                ")\r\n"
                                "Versions before: TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100\r\n"
                                "Versions after: " +
                                after +
                                "\r\n"
                                "Image: UAMC=1.04 FWUP=1.04\r\n"
                                "Verified: " +
                                c.verifiedText +
                                "\r\n"
                                "Duration: 61234 ms\r\n"
                                "Program: orvane12-cli.exe\r\n");
            // The journal says the same in its message.
            EXPECT_EQ(text.substr(0, text.find("\r\n")), record.message);
        }
    }
}

}  // namespace
