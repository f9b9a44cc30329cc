// Writes the Wireshark dissector (Lua) for the processor's protocol from the catalogue the
// program's own decoder reads, so the two cannot drift: kinds, blocks, payload layouts, ranges,
// value names, op and status words, the password's place and the upgrade frames' sizing all come
// from protocol/catalogue and protocol/decoder. Only the walk over the bytes is written here.
//   qm3luagen OUT.lua

#include <cstdio>
#include <set>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/decoder.h"
#include "protocol/protocoldefs.h"

namespace {

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* TypeName(FieldType t) {
    switch (t) {
    case FieldType::Word: return "word";
    case FieldType::Byte: return "byte";
    case FieldType::Flags: return "flags";
    case FieldType::Text: return "text";
    case FieldType::Password: return "password";
    case FieldType::Reserved: return "reserved";
    }
    return "?";
}

std::string LayoutLua(const SLayout& layout) {
    std::string s = "{";
    for (uint8_t i = 0; i < layout.nFields; ++i) {
        const SField& f = layout.pFields[i];
        char buf[160];
        std::snprintf(buf, sizeof buf, "{name=%s, type=\"%s\", size=%d", Quote(f.pszName).c_str(), TypeName(f.type),
                      f.nSize);
        s += buf;
        if (f.bRange) {
            std::snprintf(buf, sizeof buf, ", min=%d, max=%d", f.nMin, f.nMax);
            s += buf;
        }
        if (f.nValueNames) {
            s += ", names={";
            for (uint8_t v = 0; v < f.nValueNames; ++v)
                s += "[" + std::to_string(v) + "]=" + Quote(f.ppValueNames[v]) + ", ";
            s += "}";
        }
        s += "}, ";
    }
    return s + "}";
}

// Fields of the payloads: one Wireshark field per name (a name has the same type everywhere).
struct SPayloadField {
    std::string name;
    FieldType type;
};

const char* kWalk = R"LUA(
local function find_entry(group, code)
    for _, e in ipairs(ENTRIES) do
        if e.group == group and (e.chan or e.code == code) then return e end
    end
    return nil
end

-- Frame size from the header at tvb(offset); 0 when the payload would be above the limit.
local function frame_size(tvb, offset)
    local e = find_entry(tvb(offset + 12, 1):uint(), tvb(offset + 13, 1):uint())
    if e and e.blocklen then return OVERHEAD end
    local len = tvb(offset + 16, 2):le_uint()
    if len > MAX_PAYLOAD then return 0 end
    return len + OVERHEAD
end

local function hex_bytes(tvb, offset, n)
    local t = {}
    for i = 0, n - 1 do t[#t + 1] = string.format("%02X", tvb(offset + i, 1):uint()) end
    return table.concat(t, " ")
end

local function text_value(tvb, offset, n)
    local t = {"\""}
    for i = 0, n - 1 do
        local c = tvb(offset + i, 1):uint()
        if c == 0 then break end
        if c >= 0x20 and c < 0x7F and c ~= 0x22 and c ~= 0x5C then
            t[#t + 1] = string.char(c)
        else
            t[#t + 1] = string.format("\\x%02X", c)
        end
    end
    t[#t + 1] = "\""
    return table.concat(t)
end

local function flags_value(v, lock_part)
    local s = string.format("0x%02X", v)
    local items = {}
    if lock_part == 0 then
        for b = 0, 2 do
            if bit.band(v, bit.lshift(1, b)) ~= 0 then items[#items + 1] = INPUT_LOCK_ITEMS[b] end
        end
        if #items > 0 then return s .. " (" .. table.concat(items, " ") .. ")" end
    elseif lock_part == 1 then
        for b = 0, 7 do
            if bit.band(v, bit.lshift(1, b)) ~= 0 then items[#items + 1] = tostring(b + 1) end
        end
        if #items > 0 then return s .. " (items " .. table.concat(items, " ") .. ")" end
    end
    return s
end

local function checksum(tvb, offset, payload)
    local x = 0
    for i = 3, 17 + payload do x = bit.bxor(x, tvb(offset + i, 1):uint()) end
    return x
end

-- One frame of size bytes at tvb(offset): the tree, expert info, and the summary line. A header
-- whose Length is above the limit (too_long) is shown as far as its 18 bytes go.
local function dissect_frame(tvb, pinfo, root, offset, size, too_long)
    local op = tvb(offset + 4, 1):uint()
    local group, code = tvb(offset + 12, 1):uint(), tvb(offset + 13, 1):uint()
    local e = find_entry(group, code)
    local opname = OP_NAMES[op] or "?"
    local block = e and e.block or string.format("group 0x%02X code 0x%02X", group, code)
    local tree = root:add(qm3, tvb(offset, size))
    local status = "ok"
    local payload = too_long and 0 or size - OVERHEAD
    local length = tvb(offset + 16, 2):le_uint()
    local device = tvb(offset + 9, 1):uint()
    local index = tvb(offset + 10, 2):le_uint()
    local sub = tvb(offset + 14, 1):uint()

    -- The password and the check byte are never shown.
    local layout = e and e.layouts[op]
    local pw_first, pw_count, secret_check = -1, 0, -1
    if layout then
        local pos = 18
        for _, f in ipairs(layout) do
            if f.type == "password" then pw_first, pw_count = pos, f.size end
            pos = pos + f.size
        end
        if pw_first >= 0 then
            secret_check = 18 + length
            pw_count = math.max(0, math.min(pw_count, secret_check - pw_first))
            if pw_count == 0 then pw_first, secret_check = -1, -1 end
        end
    end
    local function secret(i) return (pw_first >= 0 and i >= pw_first and i < pw_first + pw_count) or i == secret_check end

    if too_long then
        status = STATUS.too_long
    elseif tvb(offset + size - 1, 1):uint() ~= END_MARK then
        status = STATUS.bad_end
    elseif checksum(tvb, offset, payload) ~= tvb(offset + size - 2, 1):uint() then
        status = STATUS.bad_check
    elseif not e or not OP_NAMES[op] then
        status = STATUS.unknown_kind
    end

    tree:add(pf.status, tvb(offset, size), status)
    tree:add(pf.direction, tvb(offset + 4, 1), DIRECTIONS[op] or "?")
    tree:add(pf.op, tvb(offset + 4, 1))
    tree:add(pf.link, tvb(offset + 5, 1))
    tree:add(pf.device, tvb(offset + 9, 1))
    tree:add_le(pf.index, tvb(offset + 10, 2))
    tree:add(pf.group, tvb(offset + 12, 1))
    tree:add(pf.code, tvb(offset + 13, 1))
    tree:add(pf.sub, tvb(offset + 14, 1))
    tree:add_le(pf.length, tvb(offset + 16, 2))
    tree:add(pf.kind, tvb(offset + 12, 2), e and e.kind or "?")
    tree:add(pf.block, tvb(offset + 12, 2), block)
    local context = ""
    if e and e.chan then
        tree:add(pf.channel, tvb(offset + 13, 1))
        context = context .. ", channel " .. code
    end
    if e and e.index ~= "unused" then
        tree:add_le(pf.program, tvb(offset + 10, 2))
        if e.index == "program" then context = context .. ", program " .. index end
    end
    local lock_part = -1
    if e and e.sub == "lock_part" then
        lock_part = sub
        tree:add(pf.lock_part, tvb(offset + 14, 1))
        context = context .. ", " .. (LOCK_PARTS[sub] or LOCK_PART_OTHER)
    end
    if e and e.blocklen then
        tree:add_le(pf.block_length, tvb(offset + 16, 2))
        context = context .. ", block length " .. length
    end
    context = context .. ", device " .. device

    -- The payload, field by field.
    local words = {}
    local pos = 0
    local described = true
    local out_of_range = false
    if layout and not too_long then
        for _, f in ipairs(layout) do
            if pos + f.size > payload then described = false break end
            local at = offset + 18 + pos
            local range = tvb(at, f.size)
            local value
            if f.type == "password" then
                value = "******"
                tree:add(pf[f.name], range, value)
            elseif f.type == "reserved" then
                value = hex_bytes(tvb, at, f.size)
                tree:add(pf[f.name], range)
            elseif f.type == "text" then
                value = text_value(tvb, at, f.size)
                tree:add(pf[f.name], range, value)
            else
                local v = f.type == "word" and range:le_uint() or range:uint()
                local item = f.type == "word" and tree:add_le(pf[f.name], range) or tree:add(pf[f.name], range)
                if f.type == "flags" then
                    value = flags_value(v, lock_part)
                else
                    value = tostring(v)
                    if f.names and f.names[v] then value = value .. " (" .. f.names[v] .. ")" end
                    if f.min and (v < f.min or v > f.max) then
                        value = value .. " (out of range " .. f.min .. ".." .. f.max .. ")"
                        item:add_proto_expert_info(ef.out_of_range)
                        out_of_range = true
                    end
                end
            end
            if f.type ~= "reserved" then words[#words + 1] = f.name .. "=" .. value end
            pos = pos + f.size
        end
    end
    if pos < payload and (described or not layout) then
        local hidden = false
        for i = 18 + pos, 17 + payload do hidden = hidden or secret(i) end
        local value = hidden and "******" or hex_bytes(tvb, offset + 18 + pos, payload - pos)
        local name = (#words == 0 and pos == 0) and "data" or "extra"
        tree:add(pf.extra, tvb(offset + 18 + pos, payload - pos), value)
        words[#words + 1] = name .. "=" .. value
    end
    if too_long then
        -- no check or end byte where the Length says
    elseif secret_check >= 0 then
        tree:add(pf.check_masked, tvb(offset + size - 2, 1), "**")
    else
        tree:add(pf.check, tvb(offset + size - 2, 1))
    end
    if not too_long then tree:add(pf.end_mark, tvb(offset + size - 1, 1)) end

    local summary = (status ~= "ok" and (status .. ": ") or "") .. opname .. " " .. block .. context
    if #words > 0 then summary = summary .. ": " .. table.concat(words, " ") end
    tree:add(pf.summary, tvb(offset, size), summary)
    tree:append_text(": " .. summary)
    if status == STATUS.bad_check then tree:add_proto_expert_info(ef.bad_check) end
    if status == STATUS.bad_end then tree:add_proto_expert_info(ef.bad_end) end
    if status == STATUS.unknown_kind then tree:add_proto_expert_info(ef.unknown_kind) end
    if status == STATUS.too_long then tree:add_proto_expert_info(ef.too_long) end
    return summary
end

local function add_info(pinfo, text)
    local info = tostring(pinfo.cols.info)
    if pinfo.private.qm3_info == "1" then
        pinfo.cols.info:append("; " .. text)
    else
        pinfo.cols.info:set(text)
        pinfo.private.qm3_info = "1"
    end
end

-- Bytes that are not a frame: everything up to the next start mark.
local function dissect_garbage(tvb, pinfo, root, offset, n)
    local item = root:add(qm3, tvb(offset, n))
    local summary = STATUS.bad_start .. ": not a frame, " .. n .. " bytes"
    item:add(pf.status, tvb(offset, n), STATUS.bad_start)
    item:add(pf.summary, tvb(offset, n), summary)
    item:append_text(": " .. summary)
    item:add_proto_expert_info(ef.bad_start)
    add_info(pinfo, summary)
end

local function mark_prefix_at(tvb, offset)
    local n = tvb:len()
    local k = 0
    while k < 4 and offset + k < n and tvb(offset + k, 1):uint() == START_MARK[k + 1] do k = k + 1 end
    return k
end

function qm3.dissector(tvb, pinfo, root)
    local n = tvb:len()
    if n == 0 then return 0 end
    pinfo.cols.protocol = "QM3"
    local offset = 0
    while offset < n do
        -- Where the next frame starts (or a start mark cut by the end of the segment).
        local start = offset
        while start < n do
            local k = mark_prefix_at(tvb, start)
            if k == 4 or start + k == n then break end
            start = start + 1
        end
        if start > offset then
            dissect_garbage(tvb, pinfo, root, offset, start - offset)
            offset = start
        end
        if offset >= n then break end
        if n - offset < HEADER then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
            return n
        end
        local size = frame_size(tvb, offset)
        if size == 0 then
            add_info(pinfo, dissect_frame(tvb, pinfo, root, offset, HEADER, true))
            offset = offset + HEADER
        elseif n - offset < size then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = size - (n - offset)
            return n
        else
            add_info(pinfo, dissect_frame(tvb, pinfo, root, offset, size))
            offset = offset + size
        end
    end
    return n
end

-- The network search: the request's fixed bytes to the search port, any datagram back.
function qm3search.dissector(tvb, pinfo, root)
    pinfo.cols.protocol = "QM3"
    local item = root:add(qm3search, tvb())
    local text
    if tvb:len() == #SEARCH_REQUEST and tvb():string() == SEARCH_REQUEST then
        text = "network search request"
        item:add(pf.search_request, tvb())
    else
        text = "network search reply, " .. tvb:len() .. " bytes"
        item:add(pf.search_reply, tvb())
    end
    item:append_text(": " .. text)
    pinfo.cols.info:set(text)
    return tvb:len()
end

local tcp_table = DissectorTable.get("tcp.port")
for _, port in ipairs(TCP_PORTS) do tcp_table:add(port, qm3) end
DissectorTable.get("udp.port"):add(SEARCH_PORT, qm3search)
)LUA";

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm3luagen OUT.lua\n");
        return 64;
    }
    std::string lua;
    lua +=
        "-- Wireshark dissector for the QM3 processor protocol. Generated at build time by qm3luagen\n"
        "-- from the program's protocol catalogue: do not edit, edit protocol/catalogue.cpp.\n"
        "-- Load it for one capture: wireshark -X lua_script:qm3.lua (or tshark -X lua_script:qm3.lua).\n\n";
    lua += "local qm3 = Proto(\"qm3\", \"QM3 processor protocol\")\n";
    lua += "local qm3search = Proto(\"qm3search\", \"QM3 network search\")\n";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "local HEADER, OVERHEAD, MAX_PAYLOAD, END_MARK = %d, %d, %d, %d\n"
                  "local START_MARK = {%d, %d, %d, %d}\n"
                  "local SEARCH_REQUEST, SEARCH_PORT = %s, %d\nlocal TCP_PORTS = {%d, %d}\n",
                  FRAME_HEADER_SIZE, FRAME_OVERHEAD, FRAME_MAX_PAYLOAD, FRAME_END, FRAME_START_0, FRAME_START_0,
                  FRAME_START_0, FRAME_START_3, Quote(SEARCH_REQUEST).c_str(), SEARCH_UDP_PORT, TCP_NETWORK_PORT,
                  TCP_WIFI_PORT);
    lua += buf;

    // Words from the decoder.
    lua += "local OP_NAMES = {";
    std::string dirs = "local DIRECTIONS = {";
    for (int op = 0; op < 256; ++op)
        if (const char* name = OpName(static_cast<uint8_t>(op))) {
            lua += "[" + std::to_string(op) + "]=" + Quote(name) + ", ";
            dirs += "[" + std::to_string(op) + "]=" +
                    Quote(DirectionText(IsReplyOp(static_cast<uint8_t>(op)) ? FrameDirection::Reply
                                                                            : FrameDirection::Request)) +
                    ", ";
        }
    lua += "}\n" + dirs + "}\n";
    lua += "local LINK_NAMES = {";
    for (int l = 0; l < 256; ++l)
        if (std::string(LinkTypeName(l)) != "-")
            lua += "[" + std::to_string(l) + "]=" + Quote(LinkTypeName(l)) + ", ";
    lua += "}\n";
    lua += "local LOCK_PARTS = {[0]=" + Quote(LockPartName(LOCK_INPUT)) + ", [1]=" + Quote(LockPartName(LOCK_SYSTEM)) +
           "}\nlocal LOCK_PART_OTHER = " + Quote(LockPartName(-1)) + "\n";
    lua += "local INPUT_LOCK_ITEMS = {[0]=\"AFC\", [1]=\"AEQ\", [2]=\"ANR\"}\n";
    const struct {
        const char* key;
        DecodeStatus status;
    } statuses[] = {{"ok", DecodeStatus::Ok},
                    {"bad_check", DecodeStatus::BadCheck},
                    {"bad_end", DecodeStatus::BadEnd},
                    {"bad_start", DecodeStatus::BadStart},
                    {"unknown_kind", DecodeStatus::UnknownKind},
                    {"too_long", DecodeStatus::TooLong}};
    lua += "local STATUS = {";
    for (const auto& s : statuses)
        lua += std::string(s.key) + "=" + Quote(DecodeStatusText(s.status)) + ", ";
    lua += "}\n\n";

    // The catalogue.
    size_t nEntries = 0;
    const SCatalogueEntry* entries = CatalogueEntries(&nEntries);
    std::vector<SPayloadField> payloadFields;
    std::set<std::string> seen;
    bool bConflict = false;
    auto collect = [&](const SLayout& layout) {
        for (uint8_t i = 0; i < layout.nFields; ++i) {
            const SField& f = layout.pFields[i];
            if (seen.insert(f.pszName).second) {
                payloadFields.push_back({f.pszName, f.type});
                continue;
            }
            for (const SPayloadField& p : payloadFields)
                if (p.name == f.pszName && p.type != f.type) {
                    std::fprintf(stderr, "qm3luagen: field %s has two types\n", f.pszName);
                    bConflict = true;
                }
        }
    };
    lua += "local ENTRIES = {\n";
    for (size_t i = 0; i < nEntries; ++i) {
        const SCatalogueEntry& e = entries[i];
        std::snprintf(buf, sizeof buf,
                      "  {kind=%s, block=%s, group=%d, code=%d, chan=%s, index=\"%s\", sub=\"%s\", blocklen=%s,\n",
                      Quote(e.pszKind).c_str(), Quote(e.pszBlock).c_str(), e.byGroup, e.byCode,
                      e.bCodeIsChannel ? "true" : "false",
                      e.index == IndexUse::Program   ? "program"
                      : e.index == IndexUse::Default ? "default"
                                                     : "unused",
                      e.sub == SubUse::LockPart ? "lock_part" : "unused", e.bLengthIsBlockLength ? "true" : "false");
        lua += buf;
        lua += "   layouts={[" + std::to_string(OP_WRITE) + "]=" + LayoutLua(e.request) + ",\n";
        lua += "            [" + std::to_string(OP_READ) + "]=" + LayoutLua(e.readRequest) + ",\n";
        lua += "            [" + std::to_string(OP_REPLY_DATA) + "]=" + LayoutLua(e.reply) + "}},\n";
        collect(e.request);
        collect(e.readRequest);
        collect(e.reply);
    }
    lua += "}\n\n";
    if (bConflict)
        return 1;

    // Filterable fields: the decoder's names under qm3.
    lua += R"LUA(local pf = {
    status = ProtoField.string("qm3.status", "Status"),
    summary = ProtoField.string("qm3.summary", "Summary"),
    direction = ProtoField.string("qm3.direction", "Direction"),
    op = ProtoField.uint8("qm3.op", "Op", base.HEX, OP_NAMES),
    link = ProtoField.uint8("qm3.link", "Link type", base.DEC, LINK_NAMES),
    device = ProtoField.uint8("qm3.device", "Device id", base.DEC),
    index = ProtoField.uint16("qm3.index", "Index", base.DEC),
    group = ProtoField.uint8("qm3.group", "Group", base.HEX),
    code = ProtoField.uint8("qm3.code", "Code", base.HEX),
    sub = ProtoField.uint8("qm3.sub", "Sub", base.DEC),
    length = ProtoField.uint16("qm3.length", "Length", base.DEC),
    kind = ProtoField.string("qm3.kind", "Kind"),
    block = ProtoField.string("qm3.block", "Block"),
    channel = ProtoField.uint8("qm3.channel", "Channel", base.DEC),
    program = ProtoField.uint16("qm3.program", "Program", base.DEC),
    lock_part = ProtoField.uint8("qm3.lock_part", "Lock part", base.DEC, LOCK_PARTS),
    block_length = ProtoField.uint16("qm3.block_length", "Block length", base.DEC),
    extra = ProtoField.string("qm3.extra", "Payload not described"),
    check = ProtoField.uint8("qm3.check", "Check", base.HEX),
    check_masked = ProtoField.string("qm3.check_masked", "Check (masked with the password)"),
    end_mark = ProtoField.uint8("qm3.end", "End", base.HEX),
    search_request = ProtoField.string("qm3.search.request", "Search request"),
    search_reply = ProtoField.bytes("qm3.search.reply", "Search reply"),
}
)LUA";
    for (const SPayloadField& f : payloadFields) {
        const std::string abbr = Quote("qm3." + f.name);
        const std::string label = Quote(f.name);
        switch (f.type) {
        case FieldType::Word:
            lua += "pf." + f.name + " = ProtoField.uint16(" + abbr + ", " + label + ", base.DEC)\n";
            break;
        case FieldType::Byte:
            lua += "pf." + f.name + " = ProtoField.uint8(" + abbr + ", " + label + ", base.DEC)\n";
            break;
        case FieldType::Flags:
            lua += "pf." + f.name + " = ProtoField.uint8(" + abbr + ", " + label + ", base.HEX)\n";
            break;
        case FieldType::Reserved: lua += "pf." + f.name + " = ProtoField.bytes(" + abbr + ", " + label + ")\n"; break;
        case FieldType::Text:
        case FieldType::Password: lua += "pf." + f.name + " = ProtoField.string(" + abbr + ", " + label + ")\n"; break;
        }
    }
    lua += R"LUA(local fields = {}
for name, f in pairs(pf) do
    if name ~= "search_request" and name ~= "search_reply" then fields[#fields + 1] = f end
end
qm3.fields = fields
qm3search.fields = {pf.search_request, pf.search_reply}

local ef = {
    bad_check = ProtoExpert.new("qm3.bad_check.expert", "Bad check byte", expert.group.CHECKSUM, expert.severity.ERROR),
    bad_end = ProtoExpert.new("qm3.bad_end.expert", "Bad end mark", expert.group.MALFORMED, expert.severity.ERROR),
    bad_start = ProtoExpert.new("qm3.bad_start.expert", "Bytes that are not a frame", expert.group.MALFORMED, expert.severity.WARN),
    too_long = ProtoExpert.new("qm3.too_long.expert", "Length above the 400-byte limit", expert.group.MALFORMED, expert.severity.ERROR),
    unknown_kind = ProtoExpert.new("qm3.unknown_kind.expert", "Unknown kind", expert.group.PROTOCOL, expert.severity.WARN),
    out_of_range = ProtoExpert.new("qm3.out_of_range.expert", "Value out of range", expert.group.PROTOCOL, expert.severity.WARN),
}
qm3.experts = {ef.bad_check, ef.bad_end, ef.bad_start, ef.too_long, ef.unknown_kind, ef.out_of_range}
)LUA";
    lua += kWalk;

    FILE* f = std::fopen(argv[1], "w");
    if (!f || std::fwrite(lua.data(), 1, lua.size(), f) != lua.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
