#include "sim/simstate.h"

#include <cstdio>

#include "protocol/fixedtext.h"

namespace {

constexpr size_t kPasswordFirst = 4;   // bytes 4..9 of a lock block
constexpr size_t kPasswordSetFlag = 3;

void AppendHexByte(std::string& out, uint8_t b) {
    static const char kHex[] = "0123456789ABCDEF";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes, bool bMaskPassword) {
    std::string s;
    for (size_t i = 0; i < N; ++i) {
        if (i)
            s += ' ';
        if (bMaskPassword && i >= kPasswordFirst)
            s += "**";
        else
            AppendHexByte(s, bytes[i]);
    }
    return s;
}

std::string Quoted(const std::string& text) {
    std::string s = "\"";
    for (const char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (b < 0x20 || b > 0x7E) {
            s += "\\u00";
            AppendHexByte(s, b);
        } else {
            s += c;
        }
    }
    return s + "\"";
}

std::string Name(const SimName& name) {
    return "\"name\":" + Quoted(LoadFixedText(name.data(), PROGRAM_NAME_SIZE)) + ",\"nameHex\":\"" + Hex(name, false) +
           "\"";
}

std::string Channels(const SimLevels (&ch)[CHANNEL_COUNT]) {
    std::string s = "\"ch\":[";
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        if (c)
            s += ',';
        s += "{\"afc\":" + std::to_string(ch[c].wAfc) + ",\"aeq\":" + std::to_string(ch[c].wAeq) +
             ",\"anr\":" + std::to_string(ch[c].wAnr) + "}";
    }
    return s + "]";
}

std::string Lock(const char* pszKey, const SimLockBlock& b) {
    return std::string("\"") + pszKey + "\":{\"hex\":\"" + Hex(b, true) +
           "\",\"passwordSet\":" + (b[kPasswordSetFlag] ? "true" : "false") + "}";
}

}   // namespace

std::string SimStateJson(const SimState& s) {
    std::string out = "{\"programs\":[";
    for (size_t i = 0; i < s.programs.size(); ++i) {
        const SimProgram& p = s.programs[i];
        if (i)
            out += ',';
        out += "{\"program\":" + std::to_string(i + 1) + "," + Name(p.name) + "," + Channels(p.ch) + "," +
               Lock("inputLock", p.inputLock) + "}";
    }
    out += "],\"working\":{\"program\":" + std::to_string(s.nProgramInUse) + "," + Name(s.workingName) + "," +
           Channels(s.ch) + "," + Lock("inputLock", s.inputLock) + "," + Lock("systemLock", s.systemLock) + "}";
    out += ",\"settings\":{\"deviceId\":" + std::to_string(s.byDeviceId) + ",\"ip\":\"" + std::to_string(s.ip[0]) +
           "." + std::to_string(s.ip[1]) + "." + std::to_string(s.ip[2]) + "." + std::to_string(s.ip[3]) +
           "\",\"baudIndex\":" + std::to_string(s.nBaudIndex) + ",\"startup\":" + std::to_string(s.nStartup) + "}";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(s.nLoaderImageHash));
    out += ",\"aeqChecks\":" + std::to_string(s.nAeqChecks) +
           ",\"loader\":{\"inLoader\":" + (s.bInLoader ? "true" : "false") + ",\"imageHash\":\"" + hash + "\"}}";
    return out;
}
