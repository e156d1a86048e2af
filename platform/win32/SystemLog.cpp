// The Application event log: each record an event of EVENT_LOG_SOURCE, its ID naming the
// message of the programs' message table and its fields that message's insertion strings.
// The installers register the source, with the installed tool as its message file; without
// that registration Windows still keeps the event and shows its strings.
#include "platform/SystemLog.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/WideText.h"

namespace orvane {

namespace {

WORD EventType(SystemLogRecord::Kind kind) {
    switch (kind) {
        case SystemLogRecord::Kind::Error:
            return EVENTLOG_ERROR_TYPE;
        case SystemLogRecord::Kind::Warning:
            return EVENTLOG_WARNING_TYPE;
        case SystemLogRecord::Kind::Information:
            break;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

class EventLog : public SystemLog {
public:
    bool Write(const SystemLogRecord& record) override {
        std::vector<std::wstring> texts;
        texts.reserve(record.fields.size());
        for (const auto& field : record.fields) texts.push_back(Widen(field.second));
        std::vector<LPCWSTR> strings;
        strings.reserve(texts.size());
        for (const std::wstring& text : texts) strings.push_back(text.c_str());

        HANDLE source = RegisterEventSourceW(nullptr, EVENT_LOG_SOURCE);
        if (source == nullptr) return false;
        const BOOL written = ReportEventW(source, EventType(record.kind), 0, record.eventId,
                                          nullptr, static_cast<WORD>(strings.size()), 0,
                                          strings.empty() ? nullptr : strings.data(), nullptr);
        DeregisterEventSource(source);
        return written != FALSE;
    }
};

}  // namespace

SystemLog& TheSystemLog() {
    static EventLog eventLog;
    return eventLog;
}

std::string ThisProgramName() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    std::wstring name(path, length <= MAX_PATH ? length : 0);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    return Narrow(name);
}

}  // namespace orvane
