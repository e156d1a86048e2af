-- ORVANE-12 report traces in Wireshark.
--
--   wireshark -X lua_script:/usr/share/orvane12-updater/wireshark/orvane12.lua trace.pcapng
--   tshark -X lua_script:/usr/share/orvane12-updater/wireshark/orvane12.lua -r trace.pcapng -V
--
-- A trace (orvane12-cli --trace FILE, or ORVANE12_TRACE=FILE for the desktop program) is
-- a pcapng file of link type LINKTYPE_USER0 (147), one packet per HID report: the report
-- ID byte, the marker byte and 63 message bytes, with the direction in the packet flags
-- (bit 16 set: the program's write of this report failed). Each interface is one opened
-- device: its name is the device path, its description "HID vendor:product".
--
-- This file decodes the report markers, reassembles requests, answers and data messages,
-- shows each message's header with the command's number and name, decodes the firmware
-- transfer (begin, blocks with their CRC checked, finish), pairs every answer with its
-- request and their latency, and marks what does not fit. It needs nothing else.

local orvane = Proto("orvane12", "ORVANE-12 report")

-- Bit operations: Lua 5.2 has bit32, later versions operators of their own.
local band, bxor, lshift, rshift
if bit32 then
    band, bxor, lshift, rshift = bit32.band, bit32.bxor, bit32.lshift, bit32.rshift
else
    band, bxor, lshift, rshift = load([[
        return function(a, b) return a & b end, function(a, b) return a ~ b end,
               function(a, n) return a << n end, function(a, n) return a >> n end]])()
end

-- CRC-16/GENIBUS (polynomial 0x1021, initial 0xFFFF, final XOR 0xFFFF, not reflected),
-- as every firmware transfer request carries it. "123456789" gives 0xD64E.
local CRC_TABLE = {}
for i = 0, 255 do
    local c = lshift(i, 8)
    for _ = 1, 8 do
        if band(c, 0x8000) ~= 0 then
            c = band(bxor(lshift(c, 1), 0x1021), 0xFFFF)
        else
            c = band(lshift(c, 1), 0xFFFF)
        end
    end
    CRC_TABLE[i] = c
end

local function crc16(bytes)
    local crc = 0xFFFF
    for i = 0, bytes:len() - 1 do
        local index = band(bxor(rshift(crc, 8), bytes:get_index(i)), 0xFF)
        crc = band(bxor(lshift(crc, 8), CRC_TABLE[index]), 0xFFFF)
    end
    return bxor(crc, 0xFFFF)
end

-- The command table: number, type (set or get) and code of every command that runs as
-- its row stands, and the names the program's developers use. Commands 128 and 164 send
-- no message of their own; 136 and 159 are the firmware transfers below.
local SET, ACK, GET, REPLY, NOTICE = 0, 1, 2, 3, 4
local COMMAND_ROWS = {
    {0, GET, 0x0000},
    {1, SET, 0x0001, "mode switch"},
    {2, GET, 0x0001},
    {3, SET, 0x0002},
    {4, GET, 0x0002},
    {5, SET, 0x0018},
    {6, GET, 0x0018},
    {7, SET, 0x0003},
    {8, SET, 0x0019},
    {9, SET, 0x0004},
    {10, GET, 0x0005},
    {11, GET, 0x0006, "component version"},
    {12, GET, 0x0007},
    {13, GET, 0x0008},
    {14, GET, 0x0009},
    {15, SET, 0x000A},
    {16, GET, 0x000A},
    {17, SET, 0x000B},
    {18, GET, 0x000B},
    {19, SET, 0x000C},
    {20, SET, 0x000D},
    {21, GET, 0x000D},
    {22, SET, 0x000E},
    {23, SET, 0x000F},
    {24, GET, 0x000F},
    {25, SET, 0x0010},
    {26, GET, 0x0010},
    {27, SET, 0x0011},
    {28, GET, 0x0011},
    {29, SET, 0x0012},
    {30, GET, 0x0012},
    {31, SET, 0x0013},
    {32, GET, 0x0013},
    {33, SET, 0x0014},
    {34, GET, 0x0014},
    {35, SET, 0x0015},
    {36, GET, 0x0015},
    {37, SET, 0x0016, "data callback"},
    {38, GET, 0x0016},
    {39, SET, 0x0017},
    {40, GET, 0x0017},
    {41, SET, 0x001A},
    {42, GET, 0x001A},
    {43, SET, 0x001B},
    {44, GET, 0x001B},
    {45, SET, 0x001C},
    {46, GET, 0x001C},
    {47, SET, 0x0100},
    {48, SET, 0x0101},
    {49, GET, 0x0101},
    {50, SET, 0x0102},
    {51, GET, 0x0102},
    {52, SET, 0x0103},
    {53, GET, 0x0103},
    {54, SET, 0x0104},
    {55, GET, 0x0104},
    {56, SET, 0x0105},
    {57, GET, 0x0105},
    {58, SET, 0x0106},
    {59, GET, 0x0106},
    {60, SET, 0x0107},
    {61, GET, 0x0107},
    {62, SET, 0x0108},
    {63, GET, 0x0108},
    {64, SET, 0x0109},
    {65, GET, 0x0109},
    {66, SET, 0x010A},
    {67, GET, 0x010A},
    {68, SET, 0x0113},
    {69, GET, 0x0113},
    {70, SET, 0x010B},
    {71, GET, 0x010B},
    {72, SET, 0x010C},
    {73, GET, 0x010C},
    {74, SET, 0x010D},
    {75, GET, 0x010D},
    {76, SET, 0x010E},
    {77, GET, 0x010E},
    {78, SET, 0x010F},
    {79, GET, 0x010F},
    {80, SET, 0x0110},
    {81, GET, 0x0110},
    {82, SET, 0x0111},
    {83, GET, 0x0111},
    {84, SET, 0x0112},
    {85, GET, 0x0112},
    {86, SET, 0x0114},
    {87, GET, 0x0114},
    {88, SET, 0x0115},
    {89, GET, 0x0115},
    {90, SET, 0x0116},
    {91, GET, 0x0116},
    {92, SET, 0x0117},
    {93, GET, 0x0117},
    {94, SET, 0x0118},
    {95, GET, 0x0118},
    {96, SET, 0x0119},
    {97, GET, 0x0119},
    {98, SET, 0x011A},
    {99, GET, 0x011A},
    {100, GET, 0x0200},
    {101, GET, 0x0201},
    {102, GET, 0x0202},
    {103, GET, 0x0203},
    {104, GET, 0x0204},
    {105, GET, 0x0205},
    {106, GET, 0x0206},
    {107, GET, 0x0207},
    {108, GET, 0x0300},
    {109, GET, 0x0301},
    {110, SET, 0x0303},
    {111, GET, 0x0303},
    {112, SET, 0x0302},
    {113, SET, 0x0400},
    {114, GET, 0x0401},
    {115, GET, 0x0402},
    {116, GET, 0x0700},
    {117, SET, 0x0701},
    {118, SET, 0x0800, "write block"},
    {119, GET, 0x0800, "read block"},
    {120, SET, 0x0801},
    {121, GET, 0x0801},
    {122, SET, 0x0802, "write block"},
    {123, GET, 0x0802, "read block"},
    {124, SET, 0x0803},
    {125, GET, 0x0803},
    {126, SET, 0x0804},
    {127, SET, 0x0805},
    {129, SET, 0x0807},
    {130, SET, 0x0808},
    {131, GET, 0x0808},
    {132, SET, 0x0809},
    {133, GET, 0x0809},
    {134, SET, 0x080A},
    {135, GET, 0x080A},
    {137, SET, 0x0A00},
    {138, SET, 0x0A01},
    {139, GET, 0x0A01},
    {140, SET, 0x0A02},
    {141, GET, 0x0A02},
    {142, SET, 0x0A03},
    {143, GET, 0x0A03},
    {144, SET, 0x0A04},
    {145, GET, 0x0A04},
    {146, GET, 0x0A05},
    {147, SET, 0x0B00},
    {148, SET, 0x0B01},
    {149, SET, 0x0B02},
    {150, SET, 0x0B03},
    {151, GET, 0x0B03},
    {152, SET, 0x0B04},
    {153, SET, 0x0B05},
    {154, SET, 0x0B06},
    {155, GET, 0x0B06},
    {156, GET, 0x0B07},
    {157, SET, 0x0D00},
    {158, GET, 0x0D00},
    {160, SET, 0x0E00},
    {161, GET, 0x0E00},
    {162, SET, 0x0E01},
    {163, GET, 0x0E01},
}

local FIRMWARE_CODES = {
    [0x0900] = {136, "firmware write", "begin"},
    [0x0901] = {136, "firmware write", "block"},
    [0x0903] = {136, "firmware write", "finish"},
    [0x0D08] = {159, "SIAM image write", "begin"},
    [0x0D09] = {159, "SIAM image write", "block"},
    [0x0D0B] = {159, "SIAM image write", "step"},
}

-- COMMANDS[request type][code] = {number, name, firmware step or nil}
local COMMANDS = {[SET] = {}, [GET] = {}}
for _, row in ipairs(COMMAND_ROWS) do
    local number, kind, code, name = row[1], row[2], row[3], row[4]
    COMMANDS[kind][code] = {number, name or string.format("%s 0x%04X", kind == SET and "set" or "get", code)}
end
for code, entry in pairs(FIRMWARE_CODES) do
    COMMANDS[SET][code] = {entry[1], entry[2] .. ": " .. entry[3], entry[3]}
end

local function find_command(message_type, code)
    if message_type == SET or message_type == ACK then return COMMANDS[SET][code] end
    if message_type == GET or message_type == REPLY then return COMMANDS[GET][code] end
    return nil
end

local MARKERS = {
    [0x80] = "request, first report", [0x81] = "request, middle report",
    [0x82] = "request, last report", [0x83] = "answer, first report",
    [0x84] = "answer, middle report", [0x85] = "answer, last report",
    [0xA0] = "data message, first report", [0xA1] = "data message, middle report",
    [0xA2] = "data message, last report",
}
for marker = 0x90, 0x9F do MARKERS[marker] = "notification" end

local TYPES = {[SET] = "set", [ACK] = "acknowledgement", [GET] = "get", [REPLY] = "reply",
               [NOTICE] = "completion notice"}
-- The byte that names a component's kind to the device.
local KINDS = {[0] = "TIPA", [1] = "AGPF", [2] = "FWUP", [3] = "UAMC", [4] = "FQI"}
local SELECTORS = {[0x00] = "TIPA", [0x21] = "UAMC", [0x20] = "FWUP", [0x22] = "FQI", [0x01] = "AGPF"}
local MODE_SWITCH = {[0] = "to update mode", [1] = "to normal mode"}

-- The reader's limit: no message grows past the smallest multiple of 63 above 65536.
local REASSEMBLY_LIMIT = 65583
local REPORT_BYTES = 65
local MESSAGE_BYTES = 63

local F = {
    report_id = ProtoField.uint8("orvane12.report_id", "Report ID", base.HEX),
    marker = ProtoField.uint8("orvane12.marker", "Marker", base.HEX, MARKERS),
    direction = ProtoField.string("orvane12.direction", "Direction"),
    device = ProtoField.string("orvane12.device", "Device"),
    product_id = ProtoField.uint16("orvane12.product_id", "Product ID", base.HEX),
    write_failed = ProtoField.bool("orvane12.write_failed", "Write failed"),
    part = ProtoField.uint32("orvane12.part", "Report of its message", base.DEC),
    begun_in = ProtoField.framenum("orvane12.begun_in", "Message begun in frame", base.NONE),
    reports = ProtoField.uint32("orvane12.reports", "Reports of the message", base.DEC),
    message = ProtoField.bytes("orvane12.message", "Message"),
    msg_type = ProtoField.uint8("orvane12.msg.type", "Type", base.DEC, TYPES),
    msg_code = ProtoField.uint16("orvane12.msg.code", "Code", base.HEX),
    msg_value = ProtoField.uint8("orvane12.msg.value", "Value", base.HEX),
    msg_target = ProtoField.uint8("orvane12.msg.target", "Target", base.HEX),
    msg_status = ProtoField.uint8("orvane12.msg.status", "Status", base.HEX),
    msg_status2 = ProtoField.uint8("orvane12.msg.status2", "Second status", base.HEX),
    msg_length = ProtoField.uint16("orvane12.msg.length", "Data length", base.DEC),
    msg_data = ProtoField.bytes("orvane12.msg.data", "Data"),
    command = ProtoField.uint8("orvane12.command", "Command", base.DEC),
    command_name = ProtoField.string("orvane12.command_name", "Command name"),
    mode_switch = ProtoField.uint8("orvane12.mode_switch", "Mode switch", base.DEC, MODE_SWITCH),
    selector = ProtoField.uint8("orvane12.selector", "Version selector", base.HEX, SELECTORS),
    version_text = ProtoField.string("orvane12.version_text", "Version text"),
    fw_step = ProtoField.string("orvane12.fw.step", "Transfer step"),
    fw_kind = ProtoField.uint8("orvane12.fw.kind", "Component kind", base.DEC, KINDS),
    fw_length = ProtoField.uint32("orvane12.fw.length", "Length", base.DEC),
    fw_crc = ProtoField.uint16("orvane12.fw.crc", "CRC", base.HEX),
    fw_offset = ProtoField.uint32("orvane12.fw.offset", "Block offset", base.DEC),
    fw_size = ProtoField.uint32("orvane12.fw.size", "Block size", base.DEC),
    fw_block_crc = ProtoField.uint16("orvane12.fw.block_crc", "Block CRC", base.HEX),
    fw_crc_computed = ProtoField.uint16("orvane12.fw.crc_computed", "CRC of the block's data", base.HEX),
    fw_crc_ok = ProtoField.bool("orvane12.fw.crc_ok", "Block CRC matches its data"),
    fw_block_data = ProtoField.bytes("orvane12.fw.block_data", "Block data"),
    fw_block_answer = ProtoField.uint8("orvane12.fw.block_answer", "Block answer byte", base.HEX),
    fw_step_byte = ProtoField.uint8("orvane12.fw.step_byte", "Step", base.HEX),
    notice_kind = ProtoField.uint8("orvane12.notice.kind", "Notification kind", base.DEC),
    notice_value = ProtoField.uint16("orvane12.notice.value", "Notification value", base.DEC),
    data_length = ProtoField.uint16("orvane12.data.length", "Data message length", base.DEC),
    data_code = ProtoField.uint8("orvane12.data.code", "Data message code", base.HEX),
    data_bytes = ProtoField.bytes("orvane12.data.bytes", "Data message bytes"),
    response_in = ProtoField.framenum("orvane12.response_in", "Answer in frame", base.NONE,
                                      frametype and frametype.RESPONSE or nil),
    request_in = ProtoField.framenum("orvane12.request_in", "Request in frame", base.NONE,
                                     frametype and frametype.REQUEST or nil),
    notice_after = ProtoField.framenum("orvane12.notice_after", "Notice after the request in frame", base.NONE),
    time = ProtoField.relative_time("orvane12.time", "Time since the request"),
}
local field_list = {}
for _, field in pairs(F) do table.insert(field_list, field) end
orvane.fields = field_list

local E = {
    malformed = ProtoExpert.new("orvane12.malformed", "Malformed report or message",
                                expert.group.MALFORMED, expert.severity.ERROR),
    framing = ProtoExpert.new("orvane12.framing", "Report out of place",
                              expert.group.MALFORMED, expert.severity.WARN),
    bad_crc = ProtoExpert.new("orvane12.bad_crc", "Block CRC does not match its data",
                              expert.group.CHECKSUM, expert.severity.ERROR),
    status = ProtoExpert.new("orvane12.failure_status", "Answer with a failure status",
                             expert.group.RESPONSE_CODE, expert.severity.WARN),
    write_failed = ProtoExpert.new("orvane12.write_failed.expert", "The program's write of this report failed",
                                   expert.group.SEQUENCE, expert.severity.WARN),
    mismatch = ProtoExpert.new("orvane12.answer_mismatch", "Answer does not fit its request",
                               expert.group.SEQUENCE, expert.severity.WARN),
    unknown = ProtoExpert.new("orvane12.unknown_command", "No command of this type and code",
                              expert.group.UNDECODED, expert.severity.NOTE),
}
orvane.experts = {E.malformed, E.framing, E.bad_crc, E.status, E.write_failed, E.mismatch, E.unknown}

local f_interface_id = Field.new("frame.interface_id")
local f_interface_name = Field.new("frame.interface_name")
local f_interface_description = Field.new("frame.interface_description")
local f_packet_flags = Field.new("frame.packet_flags")

local FLAG_INBOUND, FLAG_OUTBOUND, FLAG_WRITE_FAILED = 1, 2, 0x10000

-- ---- The first pass: reassembly and pairing, in file order. The results stay per frame,
-- so that a packet shows the same when it is dissected again.

local interfaces  -- per interface ID: the messages in progress and the request awaiting its answer
local frames      -- per frame number: what the first pass found

local function reset()
    interfaces = {}
    frames = {}
end
reset()
orvane.init = reset

local function problem(record, expert_field, text)
    record.problems = record.problems or {}
    table.insert(record.problems, {expert_field, text})
end

local function interface_state(id)
    local state = interfaces[id]
    if not state then
        state = {}
        interfaces[id] = state
    end
    return state
end

local function start_message(record, kind, frame, body, need)
    local message = {kind = kind, frames = {frame}, bytes = body, need = need, first = frame}
    record.message = message
    record.part = 1
    return message
end

local function append_report(record, message, frame, body)
    message.bytes:append(body)
    table.insert(message.frames, frame)
    record.message = message
    record.part = #message.frames
    if message.bytes:len() > REASSEMBLY_LIMIT then
        problem(record, E.malformed, "the message grows past the reassembly limit of 65583 bytes: dropped")
        return false
    end
    return true
end

local function finish_message(record, message, pinfo)
    message.last = pinfo.number
    message.time = pinfo.rel_ts
    record.completes = message
end

local function complete_request(state, record, pinfo)
    local message = state.request
    state.request = nil
    finish_message(record, message, pinfo)
    local bytes = message.bytes
    for i = message.need, bytes:len() - 1 do
        if bytes:get_index(i) ~= 0 then
            problem(record, E.framing, "bytes after the request's end are not zero")
            break
        end
    end
    if bytes:len() > message.need then message.bytes = bytes:subset(0, message.need) end
    state.pending = message
    state.last_request = message
end

local function complete_answer(state, record, message, pinfo)
    finish_message(record, message, pinfo)
    if message.need then
        if message.bytes:len() < message.need then
            problem(record, E.malformed, string.format(
                "the answer has %d bytes, its header gives %d", message.bytes:len(), message.need))
        elseif message.bytes:len() > message.need then
            message.bytes = message.bytes:subset(0, message.need)
        end
    end
    if state.pending then
        message.request = state.pending
        state.pending.answer = message
        state.pending = nil
    elseif message.kind == "notice" then
        message.after = state.last_request
    end
end

local function analyse_request(state, record, buf, pinfo, marker)
    local body = buf(2, MESSAGE_BYTES):bytes()
    if marker == 0x80 then
        if state.request then
            problem(record, E.framing, string.format(
                "a new request while the one begun in frame %d had not ended", state.request.first))
        end
        local need = 8 + buf(8, 2):le_uint()
        state.request = start_message(record, "request", pinfo.number, body, need)
        if need <= MESSAGE_BYTES then complete_request(state, record, pinfo) end
    elseif marker == 0x81 or marker == 0x82 then
        local message = state.request
        if not message then
            problem(record, E.framing, "a continuation report without a first report")
            return
        end
        if not append_report(record, message, pinfo.number, body) then
            state.request = nil
            return
        end
        local reaches_end = message.bytes:len() >= message.need
        if marker == 0x82 then
            if not reaches_end then
                problem(record, E.malformed, "the last report comes before the request's end")
            end
            complete_request(state, record, pinfo)
        elseif reaches_end then
            problem(record, E.malformed, "the request ends in a middle report")
            complete_request(state, record, pinfo)
        end
    else
        problem(record, E.malformed, string.format("marker 0x%02X is not a request marker", marker))
    end
end

local function analyse_device_report(state, record, buf, pinfo, marker)
    local body = buf(2, MESSAGE_BYTES):bytes()
    if marker == 0x83 then
        if state.answer then
            problem(record, E.framing, string.format(
                "a new answer while the one begun in frame %d had not ended", state.answer.first))
        end
        local length = buf(8, 2):le_uint()
        local message = start_message(record, "answer", pinfo.number, body, 8 + length)
        if length <= 55 then
            state.answer = nil
            complete_answer(state, record, message, pinfo)
        else
            state.answer = message
        end
    elseif marker == 0x84 or marker == 0x85 then
        local message = state.answer
        if not message then
            problem(record, E.framing, "an answer report without a first report")
            return
        end
        if not append_report(record, message, pinfo.number, body) then
            state.answer = nil
            return
        end
        if marker == 0x85 then
            state.answer = nil
            complete_answer(state, record, message, pinfo)
        end
    elseif marker >= 0x90 and marker <= 0x9F then
        if buf(2, 1):uint() == NOTICE then
            local message = start_message(record, "notice", pinfo.number, body, nil)
            complete_answer(state, record, message, pinfo)
        else
            record.notification = true
        end
    elseif marker == 0xA0 then
        local length = buf(2, 2):le_uint()
        local message = start_message(record, "data", pinfo.number, body, 2 + length)
        if length <= 61 then
            state.data = nil
            finish_message(record, message, pinfo)
        else
            state.data = message
        end
    elseif marker == 0xA1 or marker == 0xA2 then
        local message = state.data
        if not message then
            problem(record, E.framing, "a data report without a first report")
            return
        end
        if not append_report(record, message, pinfo.number, body) then
            state.data = nil
            return
        end
        if marker == 0xA2 then
            state.data = nil
            finish_message(record, message, pinfo)
        end
    else
        problem(record, E.framing, string.format("marker 0x%02X, which the program ignores", marker))
    end
end

local function analyse(buf, pinfo, record)
    local id = f_interface_id()
    record.interface = id and id.value or 0
    local flags = f_packet_flags()
    flags = flags and flags.value or 0
    if band(flags, 3) == FLAG_OUTBOUND then
        record.direction = "out"
    elseif band(flags, 3) == FLAG_INBOUND then
        record.direction = "in"
    end
    record.write_failed = band(flags, FLAG_WRITE_FAILED) ~= 0
    if buf:len() ~= REPORT_BYTES then
        problem(record, E.malformed, string.format("a report of %d bytes, not %d", buf:len(), REPORT_BYTES))
        return
    end
    local marker = buf(1, 1):uint()
    if not record.direction then
        -- No flags: the marker tells who sent it.
        record.direction = (marker >= 0x80 and marker <= 0x82) and "out" or "in"
        problem(record, E.malformed, "a report without its direction")
    end
    local state = interface_state(record.interface)
    if record.direction == "out" then
        analyse_request(state, record, buf, pinfo, marker)
    else
        analyse_device_report(state, record, buf, pinfo, marker)
    end
end

-- ---- Showing a report

local function hex_code(code) return string.format("0x%04X", code) end

local function latency(answer, request)
    local seconds = answer.time - request.time
    if seconds < 0 then seconds = 0 end
    local whole = math.floor(seconds)
    return NSTime.new(whole, math.floor((seconds - whole) * 1e9 + 0.5))
end

-- The firmware transfer's requests; returns a summary for the Info column.
local function decode_firmware_request(tree, tvb, step, length)
    local available = tvb:len() - 8
    tree:add(F.fw_step, step):set_generated()
    if step == "begin" then
        local is_component = tvb(1, 2):le_uint() == 0x0900
        local want = is_component and 7 or 6
        if length ~= want or available < want then
            tree:add_proto_expert_info(E.malformed, string.format(
                "a begin request carries %d data bytes, not %d", want, length))
            if available < want then return "begin (malformed)" end
        end
        local at = 8
        local kind_text = ""
        if is_component then
            tree:add(F.fw_kind, tvb(8, 1))
            kind_text = (KINDS[tvb(8, 1):uint()] or string.format("kind %d", tvb(8, 1):uint())) .. ", "
            at = 9
        end
        tree:add_le(F.fw_length, tvb(at, 4))
        tree:add_le(F.fw_crc, tvb(at + 4, 2))
        return string.format("begin: %s%d bytes, CRC 0x%04X", kind_text, tvb(at, 4):le_uint(),
                             tvb(at + 4, 2):le_uint())
    elseif step == "block" then
        if length < 6 or available < 6 then
            tree:add_proto_expert_info(E.malformed, "a block request without its offset and CRC")
            return "block (malformed)"
        end
        local size = length - 6
        tree:add_le(F.fw_offset, tvb(8, 4))
        tree:add(F.fw_size, size):set_generated()
        local crc = tvb(12, 2):le_uint()
        tree:add_le(F.fw_block_crc, tvb(12, 2))
        if available - 6 < size then
            tree:add_proto_expert_info(E.malformed, string.format(
                "the block has %d of its %d bytes", available - 6, size))
            return "block (malformed)"
        end
        local computed = crc16(size > 0 and tvb(14, size):bytes() or ByteArray.new())
        if size > 0 then tree:add(F.fw_block_data, tvb(14, size)) end
        tree:add(F.fw_crc_computed, computed):set_generated()
        local item = tree:add(F.fw_crc_ok, computed == crc):set_generated()
        if computed ~= crc then
            item:add_proto_expert_info(E.bad_crc, string.format(
                "the block says CRC 0x%04X, its data gives 0x%04X", crc, computed))
        end
        return string.format("block: offset %d, %d bytes, CRC 0x%04X %s", tvb(8, 4):le_uint(),
                             size, crc, computed == crc and "(matches)" or "(WRONG)")
    elseif step == "finish" then
        if length ~= 0 then
            tree:add_proto_expert_info(E.malformed, "a finish request carries no data")
        end
        return "finish"
    else  -- a SIAM step: the step byte is the value byte
        tree:add(F.fw_step_byte, tvb(3, 1))
        return string.format("step 0x%02X", tvb(3, 1):uint())
    end
end

-- One whole message: its header, its command and what it carries. Returns the Info text.
local function decode_message(tree, tvb, message)
    local is_request = message.kind == "request"
    local direction_text = is_request and "Request" or (message.kind == "notice" and "Notice" or "Answer")
    local item = tree:add(F.message, tvb())
    local length_total = tvb:len()
    if length_total < 8 then
        item:set_text(direction_text .. " shorter than its header")
        item:add_proto_expert_info(E.malformed, "a message shorter than its 8-byte header")
        return direction_text .. " (malformed)"
    end
    local message_type = tvb(0, 1):uint()
    local code = tvb(1, 2):le_uint()
    local length = tvb(6, 2):le_uint()
    item:add(F.msg_type, tvb(0, 1))
    item:add_le(F.msg_code, tvb(1, 2))
    item:add(F.msg_value, tvb(3, 1))
    if is_request then
        item:add(F.msg_target, tvb(4, 1))
    else
        item:add(F.msg_status, tvb(4, 1))
    end
    item:add(F.msg_status2, tvb(5, 1))
    item:add_le(F.msg_length, tvb(6, 2))
    local data_length = math.min(length, length_total - 8)
    if data_length > 0 then item:add(F.msg_data, tvb(8, data_length)) end

    local summary
    local command = find_command(message_type, code)
    if message_type == NOTICE then
        summary = "completion notice, code " .. hex_code(code)
    elseif command then
        item:add(F.command, command[1]):set_generated()
        item:add(F.command_name, command[2]):set_generated()
        summary = string.format("command %d (%s)", command[1], command[2])
    else
        item:add_proto_expert_info(E.unknown, string.format(
            "no command of type %s and code %s", TYPES[message_type] or tostring(message_type), hex_code(code)))
        summary = string.format("%s, code %s", TYPES[message_type] or ("type " .. message_type), hex_code(code))
    end

    if is_request then
        if message_type ~= SET and message_type ~= GET then
            item:add_proto_expert_info(E.malformed, string.format("a request of type %d", message_type))
        end
        if command and command[3] and message_type == SET then
            summary = string.format("command %d %s", command[1], decode_firmware_request(item, tvb, command[3], length))
        elseif message_type == SET and code == 0x0001 then
            item:add(F.mode_switch, tvb(3, 1))
            summary = summary .. " " .. (MODE_SWITCH[tvb(3, 1):uint()] or string.format("value %d", tvb(3, 1):uint()))
        elseif message_type == GET and code == 0x0006 then
            item:add(F.selector, tvb(3, 1))
            summary = summary .. " " .. (SELECTORS[tvb(3, 1):uint()] or string.format("selector 0x%02X", tvb(3, 1):uint()))
        end
        if message.answer then
            item:add(F.response_in, message.answer.last):set_generated()
        end
    else
        local status = tvb(4, 1):uint()
        if message_type ~= NOTICE and message_type ~= ACK and message_type ~= REPLY then
            item:add_proto_expert_info(E.malformed, string.format("an answer of type %d", message_type))
        end
        if status ~= 0 and status ~= 0xFE then
            item:add_proto_expert_info(E.status, string.format("status %d", status))
            summary = summary .. string.format(", status %d", status)
        else
            summary = summary .. ", ok"
        end
        if message_type == ACK and code == 0x0901 and data_length >= 1 then
            item:add(F.fw_block_answer, tvb(8, 1))
        elseif message_type == REPLY and code == 0x0006 and data_length >= 1 then
            item:add(F.version_text, tvb(8, data_length):stringz())
            summary = summary .. string.format(" \"%s\"", tvb(8, data_length):stringz())
        end
        local request = message.request
        if request then
            item:add(F.request_in, request.last):set_generated()
            item:add(F.time, latency(message, request)):set_generated()
            local request_code = request.bytes:len() >= 3 and
                (request.bytes:get_index(1) + 256 * request.bytes:get_index(2)) or -1
            local request_type = request.bytes:len() >= 1 and request.bytes:get_index(0) or -1
            local fits = message_type == NOTICE or
                (code == request_code and message_type == request_type + 1)
            if not fits then
                item:add_proto_expert_info(E.mismatch, string.format(
                    "the request in frame %d was %s %s", request.last,
                    TYPES[request_type] or tostring(request_type), hex_code(request_code)))
            end
            summary = summary .. string.format(", %.3f ms", (message.time - request.time) * 1000)
        elseif message.after then
            item:add(F.notice_after, message.after.last):set_generated()
        end
    end
    item:set_text(string.format("%s: %s (%d bytes)", direction_text, summary, length_total))
    return direction_text .. " " .. summary
end

local function decode_data_message(tree, tvb)
    local item = tree:add(F.message, tvb())
    if tvb:len() < 3 then
        item:add_proto_expert_info(E.malformed, "a data message shorter than its length and code")
        return "Data message (malformed)"
    end
    local length = tvb(0, 2):le_uint()
    item:add_le(F.data_length, tvb(0, 2))
    item:add(F.data_code, tvb(2, 1))
    local available = math.min(length - 1, tvb:len() - 3)
    if available > 0 then item:add(F.data_bytes, tvb(3, available)) end
    if tvb:len() < 2 + length then
        item:add_proto_expert_info(E.malformed, string.format(
            "the data message has %d bytes, its length gives %d", tvb:len(), 2 + length))
    end
    local text = string.format("Data message: code 0x%02X, %d bytes", tvb(2, 1):uint(), math.max(length - 1, 0))
    item:set_text(text)
    return text
end

local function decode_notification(tree, buf)
    local kind = buf(2, 1):uint()
    tree:add(F.notice_kind, buf(2, 1))
    local value
    if kind == 1 or kind == 2 or kind == 5 or kind == 7 then
        tree:add(F.notice_value, buf(3, 1))
        value = buf(3, 1):uint()
    elseif kind == 3 then
        tree:add(F.notice_value, buf(3, 2))  -- big-endian, unlike the rest
        value = buf(3, 2):uint()
    end
    if value then return string.format("Notification: kind %d, value %d", kind, value) end
    return string.format("Notification: kind %d, which the program drops", kind)
end

local function message_tvb(buf, message)
    if #message.frames == 1 then
        return buf(2, math.min(message.bytes:len(), MESSAGE_BYTES)):tvb()
    end
    return message.bytes:tvb("Reassembled message")
end

function orvane.dissector(buf, pinfo, tree)
    pinfo.cols.protocol = "ORVANE-12"
    local record = frames[pinfo.number]
    if not record then
        record = {}
        analyse(buf, pinfo, record)
        frames[pinfo.number] = record
    end

    local root = tree:add(orvane, buf())
    local arrow = record.direction == "out" and "host → device" or "device → host"
    root:add(F.direction, arrow):set_generated()
    local name = f_interface_name()
    local description = f_interface_description()
    if name or description then
        local text = (name and name.value or "?") .. (description and (", " .. description.value) or "")
        root:add(F.device, text):set_generated()
        if description then
            local product = string.match(description.value, "^HID %x%x%x%x:(%x%x%x%x)$")
            if product then root:add(F.product_id, tonumber(product, 16)):set_generated() end
        end
    end
    if record.write_failed then
        root:add(F.write_failed, true):set_generated()
        root:add_proto_expert_info(E.write_failed)
    end
    local info
    if buf:len() >= 1 then root:add(F.report_id, buf(0, 1)) end
    if buf:len() >= 2 then
        root:add(F.marker, buf(1, 1))
        info = MARKERS[buf(1, 1):uint()] or string.format("marker 0x%02X", buf(1, 1):uint())
    else
        info = "empty report"
    end

    local message = record.message
    if message and #message.frames > 1 or (message and record.completes ~= message) then
        root:add(F.part, record.part):set_generated()
        if record.part > 1 then root:add(F.begun_in, message.first):set_generated() end
    end
    if record.completes then
        local done = record.completes
        root:add(F.reports, #done.frames):set_generated()
        if done.kind == "data" then
            info = decode_data_message(root, message_tvb(buf, done))
        else
            info = decode_message(root, message_tvb(buf, done), done)
        end
    elseif message then
        local what = message.kind == "data" and "data message" or message.kind
        if record.part == 1 then
            info = string.format("%s, report 1 of a %s", info, what)
        else
            info = string.format("%s, report %d of the %s begun in frame %d", info, record.part,
                                 what, message.first)
        end
    elseif record.notification then
        info = decode_notification(root, buf)
    end
    root:append_text(", " .. arrow .. ", " .. info)
    for _, p in ipairs(record.problems or {}) do
        root:add_proto_expert_info(p[1], p[2])
    end
    pinfo.cols.src:set(record.direction == "out" and "host" or "device")
    pinfo.cols.dst:set(record.direction == "out" and "device" or "host")
    pinfo.cols.info:set(info)
    return buf:len()
end

-- Wireshark hands packets of LINKTYPE_USER0 to this dissector.
local encapsulation = (wtap_encaps and wtap_encaps.USER0) or (wtap and wtap.USER0)
DissectorTable.get("wtap_encap"):add(encapsulation, orvane)
