/*
 * Runs one numbered protocol command for the command line and prints its result code, the
 * parameter record as the command left it, and the data buffer if one was used. The hex input, the
 * number and the row's kind of input are checked before a speakerphone is looked for; block and
 * message sizes are checked only after it is attached, while the record is filled. Filling,
 * executing and copying the record out happen under one lock, and printing works from the copy.
 */
#include <algorithm>
#include <vector>

#include "cli/Commands.h"
#include "cli/Hex.h"
#include "cli/Speakerphones.h"
#include "protocol/CommandParams.h"
#include "protocol/CommandRows.h"
#include "protocol/ResultCodes.h"

namespace orvane::cli {

namespace {

// The 188 bytes of the record as they stand.
std::vector<uint8_t> RecordBytes(const CommandParams& params) {
    // Zeroed first, so the bytes after the target byte, which neither copy below reaches, come out
    // as 00. With 184 bytes of fields the target byte lands at index 184.
    std::vector<uint8_t> bytes(PARAM_RECORD_SIZE, 0);
    params.CopyOut(0, bytes.data(), PARAM_FIELDS_SIZE);
    bytes[PARAM_FIELDS_SIZE] = params.targetByte;
    return bytes;
}

}  // namespace

// Built from the command table, so the text follows the rows when a command is added or changes
// its input kind.
std::string CommandsTakingData() {
    std::vector<int32_t> numbers;
    for (const rows::SimpleCommand& row : rows::ROWS) {
        if (row.input == rows::CallerInput::BlockWrite || row.input == rows::CallerInput::Message) {
            numbers.push_back(row.number);
        }
    }
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Three numbers a, b, c become "a, b and c"; two become "a and b", and a single one gets
        // no separator.
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// A busy speakerphone gives the same exit code as an absent one. Rejected arguments, and a failure
// to open that isn't a busy one, leave only a note on standard error, even in JSON mode.
int RunCommand(const Output& out, const std::string& device, int32_t number,
               const std::string& paramsHex, const std::string& dataHex) {
    std::vector<uint8_t> params;
    if (!ParseHex(paramsHex, params) || params.size() > PARAM_FIELDS_SIZE + 1) {
        out.Note(
            "--params takes at most 185 bytes as hexadecimal digits (the fields and the target "
            "byte).");
        return EXIT_BAD_ARGUMENTS;
    }
    std::vector<uint8_t> data;
    if (!ParseHex(dataHex, data)) {
        out.Note("--data takes bytes as hexadecimal digits.");
        return EXIT_BAD_ARGUMENTS;
    }
    const rows::SimpleCommand* row = rows::Row(number);
    if (row == nullptr) {
        out.Note("There is no command " + std::to_string(number) + ": they run from 0 to " +
                 std::to_string(COMMAND_COUNT - 1) + ".");
        return EXIT_BAD_ARGUMENTS;
    }
    // An address never comes from the command line: a command that would hand the device
    // a program callback or firmware is not the tool's to run this way.
    if (row->input == rows::CallerInput::Callback || row->input == rows::CallerInput::Firmware) {
        out.Note("Command " + std::to_string(number) +
                 " hands the device a program callback or firmware; use the update "
                 "subcommand for firmware.");
        return EXIT_BAD_ARGUMENTS;
    }
    const std::vector<SpeakerphoneNode> nodes = Connected(device, AccessWait::NothingUsable);
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    if (p.mode == DEVICE_MODE_ABSENT) {
        out.Emit({{"command", number}, {"result", ERR_NO_ENGINE}, {"error", ModeName(p)}});
        ExplainAbsence(out, p, device);
        return EXIT_ABSENT;
    }
    if (device.empty()) NameTheChosen(nodes, p);
    DeviceSession session;
    CDeviceCommApp& commApp = session.commApp;
    if (!session.connection.AttachEngine(p.mode, p.path)) {
        if (session.connection.Busy()) {
            out.Emit({{"command", number},
                      {"result", ERR_NO_ENGINE},
                      {"error", "busy"},
                      {"holder", HolderJson(session.connection.BusyHolder())}});
            out.Note(BusyText(p.path, session.connection.BusyHolder()));
            return EXIT_ABSENT;
        }
        out.Note("The speakerphone could not be opened.");
        return EXIT_FAILED;
    }
    WarnAboutLock(session.connection.LockError(), session.connection.LockLimit());

    // Declared outside the locked block because the record holds its raw address during the
    // command and it is printed afterwards. It must not be resized once SetPointer has taken that
    // address.
    std::vector<uint8_t> buffer;
    int32_t result = 0;
    std::vector<uint8_t> record;
    {
        auto lock = commApp.Lock();
        CommandParams& record188 = commApp.Params();
        // Cleared so that a short --params leaves zeros in the remaining fields, not values from
        // before.
        record188.Fill(0, 0, PARAM_FIELDS_SIZE);
        record188.CopyIn(0, params.data(),
                         static_cast<uint32_t>(std::min<size_t>(params.size(), PARAM_FIELDS_SIZE)));
        // Only a 185th byte sets the target: it is params[184], and with 184 bytes or fewer the
        // target is 0.
        record188.targetByte = params.size() > PARAM_FIELDS_SIZE ? params[PARAM_FIELDS_SIZE] : 0;
        // The record's address fields point at buffers of the tool's own.
        switch (row->input) {
            case rows::CallerInput::AnswerBuffer:
                // The pointer is set after the typed bytes were copied in, so it replaces whatever
                // they held in that field.
                buffer.assign(row->bufferBytes, 0);
                record188.SetPointer(PARAM_BUFFER, buffer.data());
                break;
            case rows::CallerInput::BlockWrite:
            case rows::CallerInput::BlockRead:
                // A write takes its size from --data, a read from the count field given in
                // --params.
                if (row->input == rows::CallerInput::BlockWrite) {
                    buffer = data;
                } else {
                    buffer.assign(record188.GetU16(PARAM_BLOCK_COUNT), 0);
                }
                // Must come before the cast to 16 bits below, where 65536 bytes would turn into a
                // count of 0.
                if (buffer.size() > PARAM_BLOCK_MAX_COUNT) {
                    out.Note("A block holds at most 65529 bytes.");
                    return EXIT_BAD_ARGUMENTS;
                }
                record188.SetU16(PARAM_BLOCK_COUNT, static_cast<uint16_t>(buffer.size()));
                record188.SetPointer(PARAM_BLOCK_BUFFER, buffer.data());
                break;
            case rows::CallerInput::Message:
                buffer = data;
                // The size test comes first so that the length bytes exist when read. The length
                // is little-endian: 2C 01 means 300, so at least 308 bytes are needed with the
                // header. Extra bytes are accepted and counted in the size passed on.
                if (buffer.size() < MSG_HEADER_SIZE || buffer.size() > PARAM_PASS_MAX_SIZE ||
                    MSG_HEADER_SIZE +
                            (buffer[MSG_OFFSET_LENGTH] | (buffer[MSG_OFFSET_LENGTH + 1] << 8)) >
                        buffer.size()) {
                    out.Note("Command " + std::to_string(number) +
                             " takes --data with a whole message: its 8-byte header and data.");
                    return EXIT_BAD_ARGUMENTS;
                }
                record188.SetPointer(PARAM_PASS_MESSAGE, buffer.data());
                record188.SetU32(PARAM_PASS_SIZE, static_cast<uint32_t>(buffer.size()));
                break;
            case rows::CallerInput::None:
            // Both of these were refused before the device was opened.
            case rows::CallerInput::Callback:
            case rows::CallerInput::Firmware:
                break;
        }
        result = commApp.Execute(number);
        // Copied while the lock is still held, since the record belongs to commApp.
        record = RecordBytes(record188);
    }

    nlohmann::json json = {
        {"command", number}, {"result", result}, {"params", Hex(record.data(), record.size())}};
    if (!buffer.empty()) json["data"] = Hex(buffer.data(), buffer.size());
    out.Emit(json);
    out.Say("command " + std::to_string(number) + ": " + ResultCodeName(result) + " (" +
            std::to_string(result) + ")");
    out.Say("params " + Hex(record.data(), record.size()));
    if (!buffer.empty()) out.Say("data " + Hex(buffer.data(), buffer.size()));
    return result == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace orvane::cli
