// Writes the Wireshark dissector (Lua) for the processor's protocol from the catalogue the
// program's own decoder reads, so the two cannot drift: kinds, blocks, payload layouts, ranges,
// value names, op and status words, the password's place and the upgrade frames' sizing all come
// from protocol/catalogue and protocol/decoder, and which reply answers which request from the
// engine's rule (protocol/replymatch). Only the walk over the bytes is written here.
//   qm3luagen OUT.lua

#include <cstdio>
#include <set>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/decoder.h"
#include "protocol/protocoldefs.h"
#include "protocol/replymatch.h"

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
local band, bxor = bit.band, bit.bxor
local sbyte, sfmt, concat = string.byte, string.format, table.concat
local START_STR = string.char(START_MARK[1], START_MARK[2], START_MARK[3], START_MARK[4])

-- The catalogue entry of each Group and Code, looked up once per frame (the first entry that
-- takes the pair, as the decoder walks them).
local ENTRY_OF = {}
for _, e in ipairs(ENTRIES) do
    for code = 0, 255 do
        local key = e.group * 256 + code
        if ENTRY_OF[key] == nil and (e.chan or e.code == code) then ENTRY_OF[key] = e end
    end
end

-- Where each layout's password starts (from the frame's first byte) and its size.
for _, e in ipairs(ENTRIES) do
    for _, layout in pairs(e.layouts) do
        local pos = HEADER
        for _, f in ipairs(layout) do
            if f.type == "password" then layout.password, layout.password_size = pos, f.size end
            pos = pos + f.size
        end
    end
end

local function le16(s, i) return sbyte(s, i) + 256 * sbyte(s, i + 1) end

-- Frame size from the header at s's byte o + 1; 0 when the payload would be above the limit.
local function frame_size(s, o)
    local e = ENTRY_OF[sbyte(s, o + 13) * 256 + sbyte(s, o + 14)]
    if e and e.blocklen then return OVERHEAD end
    local len = le16(s, o + 17)
    if len > MAX_PAYLOAD then return 0 end
    return len + OVERHEAD
end

local function hex_bytes(s, first, n)
    local t = {}
    for i = first, first + n - 1 do t[#t + 1] = sfmt("%02X", sbyte(s, i)) end
    return concat(t, " ")
end

local function text_value(s, first, n)
    local t = {"\""}
    for i = first, first + n - 1 do
        local c = sbyte(s, i)
        if c == 0 then break end
        if c >= 0x20 and c < 0x7F and c ~= 0x22 and c ~= 0x5C then
            t[#t + 1] = string.char(c)
        else
            t[#t + 1] = sfmt("\\x%02X", c)
        end
    end
    t[#t + 1] = "\""
    return concat(t)
end

local function flags_value(v, lock_part)
    local s = sfmt("0x%02X", v)
    local items = {}
    if lock_part == 0 then
        for b = 0, 2 do
            if band(v, bit.lshift(1, b)) ~= 0 then items[#items + 1] = INPUT_LOCK_ITEMS[b] end
        end
        if #items > 0 then return s .. " (" .. concat(items, " ") .. ")" end
    elseif lock_part == 1 then
        for b = 0, 7 do
            if band(v, bit.lshift(1, b)) ~= 0 then items[#items + 1] = tostring(b + 1) end
        end
        if #items > 0 then return s .. " (items " .. concat(items, " ") .. ")" end
    end
    return s
end

-- XOR of two bytes by lookup: a call into the bit library per byte was a third of the cost.
local XOR = {}
for a = 0, 255 do
    for b = 0, 255 do XOR[a * 256 + b] = bxor(a, b) end
end

local function checksum(b, payload)
    local x = 0
    for i = 4, 18 + payload do x = XOR[x * 256 + b[i]] end
    return x
end

-- Which reply answers which request: the engine's rule, from its tables.
local function same_keys(q, r, keys)
    return (band(keys, KEY.group) == 0 or q.group == r.group) and (band(keys, KEY.code) == 0 or q.code == r.code)
        and (band(keys, KEY.index) == 0 or q.index == r.index) and (band(keys, KEY.sub) == 0 or q.sub == r.sub)
        and (band(keys, KEY.device) == 0 or q.device == r.device)
end
local REPLY_KEYS_OF = {}   -- [group * 256 + code] = read_reply_keys, worked out once per pair
local function read_reply_keys(group, code)
    local known = REPLY_KEYS_OF[group * 256 + code]
    if known then return known end
    local keys = bit.bor(KEY.group, KEY.code)
    for _, row in ipairs(READ_REPLY_ROWS) do
        if row.group == group and (row.code < 0 or row.code == code) then keys = bit.bor(keys, row.keys) break end
    end
    REPLY_KEYS_OF[group * 256 + code] = keys
    return keys
end
local function reply_answers(q, r)
    if q.op == OP_WRITE then
        if not ACK_OPS[r.op] then return false end
        return r.group == 0 or same_keys(q, r, WRITE_ACK_KEYS)
    end
    if q.op ~= OP_READ or r.op ~= OP_REPLY_DATA then return false end
    return same_keys(q, r, read_reply_keys(q.group, q.code))
end

-- Request and reply pairs, worked out on the first pass over a capture and kept for every later
-- one: per packet, per frame in it (in the order they are dissected), what it pairs with.
-- Frames are known by packet and place in it (number * 4096 + k: a packet of 64 KiB holds fewer);
-- flat tables of numbers, since a table per frame made the collector's work grow with the capture.
local response_in, response_to, answer_time, resend_of, resent_in, stray = {}, {}, {}, {}, {}, {}
local open_of = {}     -- [connection] = the requests not yet answered, oldest first
local pending = {}     -- [connection] = a frame waiting for the rest of its bytes (and from where)
local pending_at = {}  -- [packet number] = the same, by the packet its bytes start in
local searches = {}    -- [requester address:port] = {port, time} of its last search request
local claimed = {}      -- [connection, either way round] = the first packet on it that started like a frame
local search_kind = {}  -- [packet number] = "request", "reply" or false, from the first pass
local MAX_OPEN = 64
-- The packet being dissected, its frames so far (a packet's bytes can come in two calls: a
-- reassembled frame, then the rest) and whether its Info column was set. The postdissector below
-- ends each packet, so dissecting it again starts afresh.
local cur_number, cur_k, cur_info = -1, 0, false
local tree_on = true
local cur_ts = 0   -- the packet's time, for the pairs of its frames

function qm3.init()
    response_in, response_to, answer_time, resend_of, resent_in, stray = {}, {}, {}, {}, {}, {}
    open_of, pending, pending_at, searches, claimed, search_kind = {}, {}, {}, {}, {}, {}
end

local function endpoints(pinfo)
    return tostring(pinfo.src) .. ":" .. pinfo.src_port, tostring(pinfo.dst) .. ":" .. pinfo.dst_port
end

-- First pass: pairs the intact frame h (its header fields and raw bytes) with what is open.
-- First pass: pairs the intact frame key (its header fields in h) with what is open on conn.
local function pair_frame(pinfo, number, key, h, is_reply, conn)
    local open = open_of[conn]
    if not open then open = {} open_of[conn] = open end
    if not is_reply then
        for i = #open, 1, -1 do
            local q = open[i]
            if q.raw == h.raw then
                -- The same bytes again before an answer: a resend; the earlier copy is done with.
                resend_of[key] = q.number
                resent_in[q.key] = number
                table.remove(open, i)
                break
            end
        end
        h.number, h.ts, h.key = number, cur_ts, key
        open[#open + 1] = h
        if #open > MAX_OPEN then table.remove(open, 1) end
        return
    end
    for i = #open, 1, -1 do
        local q = open[i]
        if reply_answers(q, h) then
            response_to[key] = q.number
            answer_time[key] = cur_ts - q.ts
            response_in[q.key] = number
            table.remove(open, i)
            return
        end
    end
    stray[key] = true
end

local REPLY = {}

local function nstime(seconds)
    if seconds < 0 then seconds = 0 end
    local s = math.floor(seconds)
    return NSTime.new(s, math.floor((seconds - s) * 1e9 + 0.5))
end

local function add_pairing(tree, key)
    local v = response_in[key]
    if v then tree:add(pf.response_in, v):set_generated() end
    v = response_to[key]
    if v then
        tree:add(pf.response_to, v):set_generated()
        tree:add(pf.time, nstime(answer_time[key])):set_generated()
    end
    v = resend_of[key]
    if v then
        tree:add(pf.resend, v):set_generated()
        tree:add_proto_expert_info(ef.resend)
    end
    v = resent_in[key]
    if v then tree:add(pf.resent_in, v):set_generated() end
    if stray[key] then tree:add_proto_expert_info(ef.stray) end
end

-- One frame of size bytes at tvb(offset) (s: its bytes): the tree, expert info, pairing and the
-- summary line. A header whose Length is above the limit (too_long) is shown as far as its 18
-- bytes go. No item covering a password byte or the check byte masked with it carries its
-- range, so no export (PDML, JSON with raw bytes) holds them.
local function dissect_frame(tvb, pinfo, number, root, s, offset, size, too_long, key, conn)
    local o = offset
    -- The frame's bytes, b[1] its first: one call for all of them.
    local b = {sbyte(s, o + 1, o + size)}
    local op = b[5]
    local group, code = b[13], b[14]
    local e = ENTRY_OF[group * 256 + code]
    local opname = OP_NAMES[op] or "?"
    local block = e and e.block or sfmt("group 0x%02X code 0x%02X", group, code)
    local status = "ok"
    local payload = too_long and 0 or size - OVERHEAD
    local length = (b[17] + 256 * b[18])
    local device = b[10]
    local index = (b[11] + 256 * b[12])
    local sub = b[15]

    -- The password and the check byte are never shown (offsets from the frame's first byte).
    local layout = e and e.layouts[op]
    local pw_first, pw_count, secret_check = -1, 0, -1
    if layout and layout.password then
        pw_first, pw_count = layout.password, layout.password_size
        secret_check = 18 + length
        pw_count = math.max(0, math.min(pw_count, secret_check - pw_first))
        if pw_count == 0 then pw_first, secret_check = -1, -1 end
    end
    -- Without a tree (tshark's summary lines, a GUI's first pass without filters) only the
    -- summary is worked out: the items would cost twice the rest. Expert info still goes to the
    -- packet through the empty root.
    local on = tree_on
    local tree = on and root:add(qm3, tvb(offset, pw_first >= 0 and HEADER or size)) or root

    if too_long then
        status = STATUS.too_long
    elseif b[size] ~= END_MARK then
        status = STATUS.bad_end
    elseif checksum(b, payload) ~= b[size - 1] then
        status = STATUS.bad_check
    elseif not e or not OP_NAMES[op] then
        status = STATUS.unknown_kind
    end

    if on then
        tree:add(pf.status, status)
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
    end
    local context = ""
    if e and e.chan then
        if on then tree:add(pf.channel, tvb(offset + 13, 1)) end
        context = context .. ", channel " .. code
    end
    if e and e.index ~= "unused" then
        if on then tree:add_le(pf.program, tvb(offset + 10, 2)) end
        if e.index == "program" then context = context .. ", program " .. index end
    end
    local lock_part = -1
    if e and e.sub == "lock_part" then
        lock_part = sub
        if on then tree:add(pf.lock_part, tvb(offset + 14, 1)) end
        context = context .. ", " .. (LOCK_PARTS[sub] or LOCK_PART_OTHER)
    end
    if e and e.blocklen then
        if on then tree:add_le(pf.block_length, tvb(offset + 16, 2)) end
        context = context .. ", block length " .. length
    end
    context = context .. ", device " .. device

    -- The payload, field by field, as far as whole fields go; what is left is shown as it is.
    local words = {}
    local pos = 0
    if layout and not too_long then
        local nw = 0
        for i = 1, #layout do
            local f = layout[i]
            local fsize, t = f.size, f.type
            if pos + fsize > payload then break end
            local at = offset + 18 + pos
            local first = 19 + pos   -- the field's first byte in b
            if t == "word" or t == "byte" or t == "flags" then
                local word = t == "word"
                local v = word and (b[first] + 256 * b[first + 1]) or b[first]
                local item
                if on then item = word and tree:add_le(pf[f.name], tvb(at, 2)) or tree:add(pf[f.name], tvb(at, 1)) end
                local word_text
                if t == "flags" then
                    word_text = f.name .. "=" .. flags_value(v, lock_part)
                else
                    -- A field's text depends on its value only: made once per value seen.
                    local shown = f.shown
                    if not shown then shown = {} f.shown = shown end
                    word_text = shown[v]
                    if not word_text then
                        local value = v
                        if f.names or f.min then
                            value = tostring(v)
                            if f.names and f.names[v] then value = value .. " (" .. f.names[v] .. ")" end
                            if f.min and (v < f.min or v > f.max) then
                                value = value .. " (out of range " .. f.min .. ".." .. f.max .. ")"
                            end
                        end
                        word_text = f.name .. "=" .. value
                        shown[v] = word_text
                    end
                    if on and f.min and (v < f.min or v > f.max) then item:add_proto_expert_info(ef.out_of_range) end
                end
                nw = nw + 1
                words[nw] = word_text
            elseif t == "password" then
                if on then tree:add(pf[f.name], "******") end
                nw = nw + 1
                words[nw] = f.name .. "=******"
            elseif t == "text" then
                local value = text_value(s, o + first, fsize)
                if on then tree:add(pf[f.name], tvb(at, fsize), value) end
                nw = nw + 1
                words[nw] = f.name .. "=" .. value
            elseif on then
                tree:add(pf[f.name], tvb(at, fsize))   -- reserved: shown in the tree only
            end
            pos = pos + fsize
        end
    end
    if pos < payload then
        local hidden = pw_first >= 0 and 18 + pos < pw_first + pw_count
        local name = (#words == 0 and pos == 0) and "data" or "extra"
        if hidden then
            if on then tree:add(pf.extra, "******") end
            words[#words + 1] = name .. "=******"
        else
            local value = hex_bytes(s, o + 19 + pos, payload - pos)
            if on then tree:add(pf.extra, tvb(offset + 18 + pos, payload - pos), value) end
            words[#words + 1] = name .. "=" .. value
        end
    end
    if not on or too_long then
        -- no check or end byte where the Length says
    elseif secret_check >= 0 then
        tree:add(pf.check_masked, "**")
    else
        tree:add(pf.check, tvb(offset + size - 2, 1))
    end
    if on and not too_long then tree:add(pf.end_mark, tvb(offset + size - 1, 1)) end

    local summary = (status ~= "ok" and (status .. ": ") or "") .. opname .. " " .. block .. context
    if #words > 0 then summary = summary .. ": " .. concat(words, " ") end
    if on then
        tree:add(pf.summary, summary)
        tree:append_text(": " .. summary)
    end
    if status == STATUS.bad_check then tree:add_proto_expert_info(ef.bad_check) end
    if status == STATUS.bad_end then tree:add_proto_expert_info(ef.bad_end) end
    if status == STATUS.unknown_kind then tree:add_proto_expert_info(ef.unknown_kind) end
    if status == STATUS.too_long then tree:add_proto_expert_info(ef.too_long) end

    -- Only intact frames take part, as in the engine: a damaged reply answers nothing, and an
    -- acknowledgement naming no block (no kind) answers a write.
    if (status == "ok" or status == STATUS.unknown_kind) and key then
        if conn then
            local request = REQUEST_OPS[op]
            -- A request stays open until answered; a reply's fields are only compared.
            local h = request and {} or REPLY
            h.op, h.group, h.code, h.index, h.sub, h.device = op, group, code, index, sub, device
            if request then h.raw = string.sub(s, o + 1, o + size) end
            pair_frame(pinfo, number, key, h, not request, conn)
        end
        if on then add_pairing(tree, key) end
    end
    return summary
end

-- Bytes that are not a frame: everything up to the next start mark.
local function dissect_garbage(tvb, root, offset, n)
    local item = root:add(qm3, tvb(offset, n))
    local summary = STATUS.bad_start .. ": not a frame, " .. n .. " bytes"
    item:add(pf.status, STATUS.bad_start)
    item:add(pf.summary, summary)
    item:append_text(": " .. summary)
    item:add_proto_expert_info(ef.bad_start)
    return summary
end

-- A frame whose bytes end before its end: a datagram or a capture that holds only its start.
local function dissect_cut(tvb, root, offset, have, size)
    local item = root:add(qm3, tvb(offset, have))
    local summary = STATUS.cut .. ": " .. have .. (size > 0 and (" of " .. size) or "") .. " bytes"
    item:add(pf.status, STATUS.cut)
    item:add(pf.summary, summary)
    item:append_text(": " .. summary)
    item:add_proto_expert_info(ef.cut)
    return summary
end

-- Where the next start mark begins at or after first (1-based in s), or a start mark cut by the end.
local function next_start(s, first)
    local at = string.find(s, START_STR, first, true)
    if at then return at end
    local n = #s
    for k = 3, 1, -1 do
        if n - k + 1 >= first and string.sub(s, n - k + 1) == string.sub(START_STR, 1, k) then return n - k + 1 end
    end
    return n + 1
end

-- On its own ports the start of a start mark will do (a WiFi module may send a byte at a time);
-- elsewhere (whole) the mark must be there: one "Z" typed into some other protocol is not ours.
local function starts_like_a_frame(tvb, whole)
    local n = tvb:len()
    if n >= 4 then return tvb:raw(0, 4) == START_STR end
    return not whole and n > 0 and tvb:raw(0, n) == string.sub(START_STR, 1, n)
end

-- A frame whose rest is in later segments; where they cannot come (a datagram, reassembly off),
-- the frame is flagged as cut at once: then its summary is returned.
local function wait(tvb, pinfo, number, root, n, offset, need, size, conn, from)
    if pinfo.can_desegment > 0 then
        pinfo.desegment_offset = offset
        pinfo.desegment_len = need
        if conn then
            local p = {number = number, have = n - offset, size = size, from = from}
            pending[conn] = p
            pending_at[number] = p
        end
        return nil
    end
    return dissect_cut(tvb, root, offset, n - offset, size)
end

-- The summaries of a segment's frames, "; " between them.
local function joined(text, info)
    if not info then return text end
    return text and (text .. "; " .. info) or info
end

local function dissect_stream(tvb, pinfo, number, root, n, conn, from)
    local s = tvb:raw(0, n)
    local cols = pinfo.cols
    cols.protocol = "QM3"
    -- No tree at all: the root says it has no item (an unknown wording builds the tree).
    tree_on = not string.find(tostring(root), "has item=false", 1, true)
    if conn then cur_ts = pinfo.abs_ts end
    if conn then
        -- Bytes of this direction arrived: whatever waited for them was reassembled (or is here).
        local p = pending[conn]
        if p and p.from == from then
            pending[conn] = nil
            if pending_at[p.number] == p then pending_at[p.number] = nil end
        end
    end
    if number ~= cur_number then cur_number, cur_k, cur_info = number, 0, false end
    local k = cur_k
    local text   -- the summaries so far
    local offset = 0
    while offset < n do
        local start = next_start(s, offset + 1) - 1
        if start > offset then
            text = joined(text, dissect_garbage(tvb, root, offset, start - offset))
            offset = start
        end
        if offset >= n then break end
        if n - offset < HEADER then
            text = joined(text, wait(tvb, pinfo, number, root, n, offset, DESEGMENT_ONE_MORE_SEGMENT, 0, conn, from))
            break
        end
        local size = frame_size(s, offset)
        if size == 0 then
            text = joined(text, dissect_frame(tvb, pinfo, number, root, s, offset, HEADER, true))
            offset = offset + HEADER
        elseif n - offset < size then
            text = joined(text, wait(tvb, pinfo, number, root, n, offset, size - (n - offset), size, conn, from))
            break
        else
            k = k + 1
            text = joined(text, dissect_frame(tvb, pinfo, number, root, s, offset, size, false, number * 4096 + k, conn))
            offset = offset + size
        end
    end
    cur_k = k
    if text then
        if cur_info then
            cols.info:append("; " .. text)
        else
            cols.info:set(text)
            cur_info = true
        end
    end
    return n
end

-- Every segment of a connection that is ours, and what the ports and the heuristics offer: of
-- those only bytes that start like a frame are taken (and their connection with them), so other
-- protocols on the same ports keep theirs. The first pass decides; later ones repeat it.
local function qm3_dissector(tvb, pinfo, root, heuristic)
    local n = tvb:len()
    if n == 0 then return 0 end
    local number = pinfo.number
    local from, to = endpoints(pinfo)
    local conn = from < to and from .. "|" .. to or to .. "|" .. from
    local first = claimed[conn]
    if pinfo.visited then
        -- What the first pass took: the connection's packets from the one that claimed it.
        if not first or number < first then return 0 end
        return dissect_stream(tvb, pinfo, number, root, n)
    end
    if not first then
        if not starts_like_a_frame(tvb, heuristic) then return 0 end
        claimed[conn] = number
        pinfo.conversation = qm3
    end
    return dissect_stream(tvb, pinfo, number, root, n, conn, from)
end

-- The network search: the request's fixed bytes, and the datagrams sent back to the requester's
-- port from the port it asked, within the window the program listens. The answer is read as the
-- program reads it: at most SEARCH_REPLY_MAX bytes, text up to a zero byte; its sender is the
-- address the search lists.
local function search_dissector(tvb, pinfo, root)
    local n = tvb:len()
    local number = pinfo.number
    local kind = search_kind[number]
    if kind == nil then
        if pinfo.visited then return 0 end
        kind = false
        if n == #SEARCH_REQUEST and tvb:raw(0, n) == SEARCH_REQUEST then
            kind = "request"
            searches[tostring(pinfo.src) .. ":" .. pinfo.src_port] = {port = pinfo.dst_port, ts = pinfo.abs_ts}
        elseif next(searches) then
            local q = searches[tostring(pinfo.dst) .. ":" .. pinfo.dst_port]
            if q and q.port == pinfo.src_port and pinfo.abs_ts - q.ts <= SEARCH_WINDOW then kind = "reply" end
        end
        search_kind[number] = kind
    end
    if not kind then return 0 end
    pinfo.cols.protocol = "QM3"
    local item = root:add(qm3search, tvb())
    local text
    if kind == "request" then
        text = "network search request"
        item:add(pf.search_request, tvb())
    else
        local s = n > 0 and tvb:raw(0, n) or ""
        local value = text_value(s, 1, math.min(n, SEARCH_REPLY_MAX))
        local sender = tostring(pinfo.src)
        text = "network search reply from " .. sender .. ": " .. value
        item:add(pf.search_reply, tvb(), value)
        if string.find(sender, "^%d+%.%d+%.%d+%.%d+$") then item:add(pf.search_address, pinfo.src):set_generated() end
        item:add(pf.search_length, n):set_generated()
        if n > SEARCH_REPLY_MAX then
            item:add_proto_expert_info(ef.search_long)
            text = text .. " (longer than " .. SEARCH_REPLY_MAX .. " bytes: not read)"
        end
    end
    item:append_text(": " .. text)
    pinfo.cols.info:set(text)
    return n
end

-- A frame still waiting for its rest when the capture ended is known only after the first pass:
-- later passes (the GUI's, tshark -2) flag it on the packet where its bytes stopped.
function qm3end.dissector(tvb, pinfo, root)
    cur_number = -1
    if not pinfo.visited then return end
    local p = pending_at[pinfo.number]
    if not p then return end
    local item = root:add(qm3)
    local summary = STATUS.cut .. ": " .. p.have .. (p.size > 0 and (" of " .. p.size) or "") .. " bytes"
    item:add(pf.status, STATUS.cut)
    item:add(pf.summary, summary)
    item:append_text(": " .. summary)
    item:add_proto_expert_info(ef.cut)
end
register_postdissector(qm3end)

-- (The heuristics call the Lua functions: a Proto's dissector read back is a handle whose call
-- never says no.)
qm3.dissector = qm3_dissector
qm3search.dissector = search_dissector
local function heuristic(tvb, pinfo, root) return qm3_dissector(tvb, pinfo, root, true) > 0 end
qm3:register_heuristic("tcp", heuristic)
qm3:register_heuristic("udp", heuristic)
qm3search:register_heuristic("udp", function(tvb, pinfo, root) return search_dissector(tvb, pinfo, root) > 0 end)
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
    lua += "local qm3end = Proto(\"qm3end\", \"QM3 frames cut by the end of the capture\")\n";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "local HEADER, OVERHEAD, MAX_PAYLOAD, END_MARK = %d, %d, %d, %d\n"
                  "local START_MARK = {%d, %d, %d, %d}\n"
                  "local SEARCH_REQUEST, SEARCH_PORT = %s, %d\nlocal TCP_PORTS = {%d, %d}\n"
                  "local SEARCH_REPLY_MAX, SEARCH_WINDOW = %d, %d\n",
                  FRAME_HEADER_SIZE, FRAME_OVERHEAD, FRAME_MAX_PAYLOAD, FRAME_END, FRAME_START_0, FRAME_START_0,
                  FRAME_START_0, FRAME_START_3, Quote(SEARCH_REQUEST).c_str(), SEARCH_UDP_PORT, TCP_NETWORK_PORT,
                  TCP_WIFI_PORT, SEARCH_REPLY_MAX, SEARCH_WINDOW_MS / 1000);
    lua += buf;

    // The engine's rule for which reply answers which request.
    std::snprintf(buf, sizeof buf,
                  "local OP_WRITE, OP_READ, OP_REPLY_DATA = %d, %d, %d\n"
                  "local KEY = {group=%d, code=%d, index=%d, sub=%d, device=%d}\nlocal WRITE_ACK_KEYS = %d\n",
                  OP_WRITE, OP_READ, OP_REPLY_DATA, REPLY_KEY_GROUP, REPLY_KEY_CODE, REPLY_KEY_INDEX, REPLY_KEY_SUB,
                  REPLY_KEY_DEVICE, WRITE_ACK_KEYS);
    lua += buf;
    lua += "local READ_REPLY_ROWS = {";
    size_t nRows = 0;
    const SReadReplyKeys* rows = ReadReplyKeyRows(&nRows);
    for (size_t i = 0; i < nRows; ++i) {
        std::snprintf(buf, sizeof buf, "{group=%d, code=%d, keys=%d}, ", rows[i].byGroup, rows[i].nCode,
                      rows[i].byKeys);
        lua += buf;
    }
    lua += "}\nlocal ACK_OPS = {";
    for (int op = 0; op < 256; ++op)
        if (IsAckOp(static_cast<uint8_t>(op)))
            lua += "[" + std::to_string(op) + "]=true, ";
    lua += "}\n";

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
    lua += "local REQUEST_OPS = {";
    for (int op = 0; op < 256; ++op)
        if (OpName(static_cast<uint8_t>(op)) && !IsReplyOp(static_cast<uint8_t>(op)))
            lua += "[" + std::to_string(op) + "]=true, ";
    lua += "}\n";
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
                    {"too_long", DecodeStatus::TooLong},
                    {"cut", DecodeStatus::LengthBeyond}};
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
    response_in = ProtoField.framenum("qm3.response_in", "Response in", base.NONE, frametype.RESPONSE),
    response_to = ProtoField.framenum("qm3.response_to", "Request in", base.NONE, frametype.REQUEST),
    time = ProtoField.relative_time("qm3.time", "Time since request"),
    resend = ProtoField.framenum("qm3.resend", "Resend of the request in", base.NONE, frametype.NONE),
    resent_in = ProtoField.framenum("qm3.resent_in", "Resent in", base.NONE, frametype.NONE),
    search_request = ProtoField.string("qm3.search.request", "Search request"),
    search_reply = ProtoField.string("qm3.search.reply", "Search reply (as the program reads it)"),
    search_address = ProtoField.ipv4("qm3.search.address", "Processor found"),
    search_length = ProtoField.uint16("qm3.search.length", "Reply length", base.DEC),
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
    if not string.find(name, "^search_") then fields[#fields + 1] = f end
end
qm3.fields = fields
qm3search.fields = {pf.search_request, pf.search_reply, pf.search_address, pf.search_length}

local ef = {
    bad_check = ProtoExpert.new("qm3.bad_check.expert", "Bad check byte", expert.group.CHECKSUM, expert.severity.ERROR),
    bad_end = ProtoExpert.new("qm3.bad_end.expert", "Bad end mark", expert.group.MALFORMED, expert.severity.ERROR),
    bad_start = ProtoExpert.new("qm3.bad_start.expert", "Bytes that are not a frame", expert.group.MALFORMED, expert.severity.WARN),
    too_long = ProtoExpert.new("qm3.too_long.expert", "Length above the 400-byte limit", expert.group.MALFORMED, expert.severity.ERROR),
    unknown_kind = ProtoExpert.new("qm3.unknown_kind.expert", "Unknown kind", expert.group.PROTOCOL, expert.severity.WARN),
    out_of_range = ProtoExpert.new("qm3.out_of_range.expert", "Value out of range", expert.group.PROTOCOL, expert.severity.WARN),
    cut = ProtoExpert.new("qm3.cut.expert", "Frame cut: its bytes end before its end", expert.group.MALFORMED, expert.severity.ERROR),
    resend = ProtoExpert.new("qm3.resend.expert", "Request resent before an answer", expert.group.SEQUENCE, expert.severity.NOTE),
    stray = ProtoExpert.new("qm3.stray.expert", "Reply that answers no open request", expert.group.SEQUENCE, expert.severity.WARN),
    search_long = ProtoExpert.new("qm3.search.long.expert", "Search reply longer than the program reads", expert.group.PROTOCOL, expert.severity.WARN),
}
qm3.experts = {ef.bad_check, ef.bad_end, ef.bad_start, ef.too_long, ef.unknown_kind, ef.out_of_range, ef.cut, ef.resend, ef.stray}
qm3search.experts = {ef.search_long}
)LUA";
    lua += kWalk;

    FILE* f = std::fopen(argv[1], "w");
    if (!f || std::fwrite(lua.data(), 1, lua.size(), f) != lua.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
