#pragma once
#include <cstddef>
#include <cstdint>

namespace orvane {

class ProtocolEngine;

// What the engine makes of the device's input reports, one report at a time: answers
// reassembled by marker and handed to the waiting transaction, completion notices,
// other notices to the notification callback, data messages to the data callback.
// The reader thread feeds it every report it reads; holding no thread and no device
// itself, it can also be fed directly, so that any stream of reports replays exactly.
class ResponseReader {
public:
    // Takes the engine's input payload length as it stands now.
    explicit ResponseReader(ProtocolEngine& engine);

    // One report payload: its marker, then message bytes, PayloadLength() bytes in all.
    void HandleReport(const uint8_t* report);

    size_t PayloadLength() const { return m_perReport + 1; }

private:
    // One multi-report message (answer or data) being put together in a buffer.
    struct Reassembly {
        uint8_t* buffer;
        size_t offset = 0;
        bool inProgress = false;
    };

    void Start(Reassembly& message, const uint8_t* bytes) const;
    // Appends a middle or last report; false when the message grew past the limit and
    // was dropped.
    bool Append(Reassembly& message, const uint8_t* bytes) const;

    void HandleNotice(const uint8_t* message);
    void DeliverData();

    ProtocolEngine& m_engine;
    size_t m_perReport;  // message bytes per report, behind the marker
    size_t m_limit;      // the longest message kept: the first multiple of m_perReport above 64 KiB
    Reassembly m_answer;
    Reassembly m_data;
};

}  // namespace orvane
