/*
 * Makes bytes and strings printable, with control characters shown as escapes. CtlEscaped walks
 * its input one UTF-8 sequence at a time, copies well-formed runs and writes the rest as hex;
 * CtlJsonLine uses JSON's own escapes instead. A name from a fixed-width field is first cut out by
 * CtlNameBytes, whose result then goes to CtlNameString or CtlNameText.
 */
#include "cli/ctltext.h"

#include <QJsonDocument>

namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Length of the well-formed UTF-8 sequence at p[0..n) and its code point; 0 if there is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
int DecodeUtf8(const uint8_t* p, qsizetype n, char32_t* pCode) {
    // Reads p[0] unchecked, so n must be at least 1; the loop in CtlEscaped ensures that.
    const uint8_t b = p[0];
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
        *pCode = b;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and F5 upwards only codes beyond U+10FFFF, so
    // they end in the last branch together with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // min catches the remaining overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *pCode = c;
    return len;
}

void AppendHex(QString& out, uint8_t b) {
    static const char kHex[] = "0123456789ABCDEF";
    out += QLatin1String("\\x");
    out += QLatin1Char(kHex[b >> 4]);
    out += QLatin1Char(kHex[b & 15]);
}

}   // namespace

QString CtlEscaped(QByteArrayView bytes, ECtlEscape eMode) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype plainFrom = 0;
    auto flush = [&](qsizetype to) {
        if (to > plainFrom)
            out += QString::fromUtf8(bytes.data() + plainFrom, to - plainFrom);
    };
    for (qsizetype i = 0; i < n;) {
        char32_t c = 0;
        const int len = DecodeUtf8(p + i, n - i, &c);
        const bool bKept = eMode == ECtlEscape::Lines && (c == '\n' || c == '\t' || c == '\r');
        // Tests the decoded code point, not single bytes: in C3 9B (U+00DB) the 9B is an ordinary
        // continuation byte, while C2 9B is the control U+009B.
        if (len > 0 && (!IsControl(c) || bKept)) {
            i += len;
            continue;
        }
        flush(i);
        // A control character is escaped whole, a malformed sequence byte by byte, so decoding
        // resumes at the very next byte: E2 82 41 gives \xE2\x82A.
        const int bad = len > 0 ? len : 1;
        for (int k = 0; k < bad; ++k)
            AppendHex(out, p[i + k]);
        i += bad;
        plainFrom = i;
    }
    flush(n);
    return out;
}

QString CtlEscaped(const QString& strText, ECtlEscape eMode) { return CtlEscaped(strText.toUtf8(), eMode); }

QString CtlJsonLine(const QJsonObject& object) {
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QString out;
    out.reserve(json.size() + 1);
    // Outside strings JSON is ASCII without controls: every such character is inside a string.
    for (QChar ch : json) {
        const char16_t u = ch.unicode();
        // These characters take one UTF-16 unit each, so surrogate halves pass through untouched
        // and in order.
        if (u >= 0x7F && u <= 0x9F)
            out += QString::asprintf("\\u%04x", static_cast<unsigned>(u));
        else
            out += ch;
    }
    return out + '\n';
}

QByteArray CtlNameBytes(const uint8_t* pField, int nWidth) {
    auto blank = [](uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f'; };
    int first = 0;
    int end = nWidth;
    // Zeros and blanks may alternate in the padding. An all-blank field ends with end at 0 and
    // gives an empty array.
    while (end > 0 && (pField[end - 1] == 0 || blank(pField[end - 1])))
        --end;
    while (first < end && blank(pField[first]))
        ++first;
    return QByteArray(reinterpret_cast<const char*>(pField) + first, end - first);
}

QString CtlNameString(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

QString CtlNameText(const QByteArray& bytes) {
#ifdef Q_OS_WIN
    // The ANSI code page (936 on a Chinese system) reads the names there; what it cannot read
    // has become U+FFFD already.
    return CtlEscaped(QString::fromLocal8Bit(bytes));
#else
    // The raw bytes go in, because a QString would already have replaced unreadable ones with
    // U+FFFD and lost their values.
    return CtlEscaped(QByteArrayView(bytes));
#endif
}
