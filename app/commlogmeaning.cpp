#include "app/commlogmeaning.h"

#include <QHash>
#include <algorithm>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/protocoldefs.h"
#include "resources/apptexts.h"
#include "resources/texts.h"

namespace {
// The pieces of TEXT_COMM_LOG_PHRASES, in their order there.
enum EPhrase {
    PHRASE_OP_BLOCK,
    PHRASE_CHANNEL,
    PHRASE_PROGRAM,
    PHRASE_LOCK_PART,
    PHRASE_BLOCK_LENGTH,
    PHRASE_DEVICE,
    PHRASE_SHORT,
    PHRASE_FIELDS,
    PHRASE_STATUS,
    PHRASE_NOT_A_FRAME,
    PHRASE_TRUNCATED,
    PHRASE_COUNT
};

// A '|' list of the current language, split once per language.
const QStringList& List(int nText) {
    struct SCached {
        QString source;
        QStringList items;
    };
    static QHash<int, SCached> cache;
    SCached& c = cache[nText];
    if (c.source != gText[nText] || c.items.isEmpty()) {
        c.source = gText[nText];
        c.items = c.source.split('|');
    }
    return c.items;
}

QString Item(int nText, int nItem, const char* pszFallback) {
    const QStringList& items = List(nText);
    return nItem >= 0 && nItem < items.size() ? items[nItem] : QString::fromUtf8(pszFallback);
}

QString Phrase(EPhrase e) {
    // The English pieces, should a table ever lack one.
    static const char* const kEnglish[PHRASE_COUNT] = {"%1 %2",
                                                       ", channel %1",
                                                       ", program %1",
                                                       ", %1",
                                                       ", block length %1",
                                                       ", device %1",
                                                       ", %1 of %2 bytes",
                                                       ": ",
                                                       "%1: ",
                                                       "not a frame, %1 bytes",
                                                       "%1 bytes, a header has 18"};
    return Item(TEXT_COMM_LOG_PHRASES, e, kEnglish[e]);
}

QString OpText(const char* pszOp) {
    static const char* const kOps[] = {"read", "write", "reply", "ack"};
    for (int i = 0; i < 4; ++i)
        if (qstrcmp(pszOp, kOps[i]) == 0)
            return Item(TEXT_COMM_LOG_OPS, i, kOps[i]);
    return QString::fromUtf8(pszOp);
}

QString BlockText(const SDecodedFrame& d) {
    if (!d.pEntry)
        return QString::fromStdString(d.block);   // "group 0x.. code 0x..": the protocol's own numbers
    struct SCached {
        QString source;
        QHash<QString, QString> words;
    };
    static SCached cache;
    if (cache.source != gText[TEXT_COMM_LOG_BLOCKS] || cache.words.isEmpty()) {
        cache.source = gText[TEXT_COMM_LOG_BLOCKS];
        cache.words.clear();
        for (const QString& item : cache.source.split('|'))
            cache.words.insert(item.section('=', 0, 0), item.section('=', 1));
    }
    const auto it = cache.words.constFind(QString::fromLatin1(d.pEntry->pszKind));
    return it != cache.words.constEnd() ? it.value() : QString::fromStdString(d.block);
}

QString StatusText(DecodeStatus status) {
    return Item(TEXT_COMM_LOG_STATUSES, static_cast<int>(status), DecodeStatusText(status));
}

QString LockPartText(int nPart) {
    return nPart == LOCK_INPUT || nPart == LOCK_SYSTEM ? Item(TEXT_COMM_LOG_LOCK_PARTS, nPart, LockPartName(nPart))
                                                       : QString::fromUtf8(LockPartName(nPart));
}

const uint8_t* Bytes(const SCommLogFrame& frame) { return reinterpret_cast<const uint8_t*>(frame.bytes.constData()); }
int Size(const SCommLogFrame& frame) { return static_cast<int>(frame.bytes.size()); }

const SCatalogueEntry* Entries(size_t* pnCount) {
    static size_t nCount = 0;
    static const SCatalogueEntry* pEntries = CatalogueEntries(&nCount);
    *pnCount = nCount;
    return pEntries;
}
}   // namespace

SCommLogClass ClassifyCommLogFrame(const SCommLogFrame& frame) {
    SCommLogClass c;
    const uint8_t* p = Bytes(frame);
    const int n = Size(frame);
    // A resend, a give-up or dropped bytes is what a person looking for a fault looks for.
    if (frame.eNote != EFrameNote::None) {
        c.bError = true;
        if (frame.eNote == EFrameNote::Stray || frame.eNote == EFrameNote::Broken)
            return c;
    }
    if (n < FRAME_HEADER_SIZE || p[0] != FRAME_START_0 || p[1] != FRAME_START_0 || p[2] != FRAME_START_0 ||
        p[3] != FRAME_START_3) {
        c.bError = true;
        return c;
    }
    size_t nCount = 0;
    const SCatalogueEntry* pEntries = Entries(&nCount);
    const SCatalogueEntry* pEntry = FindEntry(p[FRAME_OFS_GROUP], p[FRAME_OFS_CODE]);
    if (pEntry)
        c.nKind = static_cast<int>(pEntry - pEntries);
    const uint8_t byOp = p[FRAME_OFS_OP];
    c.bPoll = frame.eNote == EFrameNote::None && p[FRAME_OFS_GROUP] == GROUP_SYSTEM &&
              p[FRAME_OFS_CODE] == CODE_SYS_REALTIME && (byOp == OP_READ || byOp == OP_REPLY_DATA);
    const int nSize = FrameSizeFromHeader(p, static_cast<size_t>(n));
    bool bSound = frame.bIntact && pEntry && OpName(byOp) && nSize > 0 && nSize <= n && p[nSize - 1] == FRAME_END;
    // The check byte of a frame with a password was blanked: the link's verdict stands for it.
    if (bSound && !FrameSecretSpan(p, nSize).Any())
        bSound = FrameChecksum(p, nSize - FRAME_OVERHEAD) == p[nSize - 2];
    c.bError = c.bError || !bSound;
    return c;
}

QStringList CommLogKinds() {
    size_t nCount = 0;
    const SCatalogueEntry* pEntries = Entries(&nCount);
    QStringList kinds;
    for (size_t i = 0; i < nCount; ++i)
        kinds << QString::fromLatin1(pEntries[i].pszKind);
    return kinds;
}

SDecodedFrame DecodeCommLogFrame(const SCommLogFrame& frame) {
    SDecodedFrame d = DecodeBlankedFrame(Bytes(frame), static_cast<size_t>(Size(frame)), frame.bIntact);
    // The link dropped what it found broken: the line says so whatever the bytes look like now.
    if (!frame.bIntact && d.status == DecodeStatus::Ok)
        d.status = DecodeStatus::BadCheck;
    return d;
}

QString CommLogMeaning(const SDecodedFrame& d, size_t nGiven) {
    // The decoder's sentence, piece by piece, in the current language.
    QString s;
    if (d.status != DecodeStatus::Ok)
        s = Phrase(PHRASE_STATUS).arg(StatusText(d.status));
    if (d.status == DecodeStatus::BadStart)
        return s + Phrase(PHRASE_NOT_A_FRAME).arg(nGiven);
    if (d.status == DecodeStatus::Truncated)
        return s + Phrase(PHRASE_TRUNCATED).arg(nGiven);
    s += Phrase(PHRASE_OP_BLOCK).arg(OpText(d.pszOp), BlockText(d));
    if (d.nChannel >= 0)
        s += Phrase(PHRASE_CHANNEL).arg(d.nChannel);
    if (d.pEntry && d.pEntry->index == IndexUse::Program)
        s += Phrase(PHRASE_PROGRAM).arg(d.nProgram);
    if (d.nLockPart >= 0)
        s += Phrase(PHRASE_LOCK_PART).arg(LockPartText(d.nLockPart));
    if (d.nBlockLength >= 0)
        s += Phrase(PHRASE_BLOCK_LENGTH).arg(d.nBlockLength);
    s += Phrase(PHRASE_DEVICE).arg(d.nDeviceId);
    if (d.status == DecodeStatus::LengthBeyond)
        s += Phrase(PHRASE_SHORT).arg(nGiven).arg(d.nFrameSize);
    bool bFirst = true;
    for (const SDecodedField& f : d.fields) {
        if (f.bReserved)
            continue;
        s += bFirst ? Phrase(PHRASE_FIELDS) : QStringLiteral(" ");
        bFirst = false;
        s += QString::fromStdString(f.name) + '=' + QString::fromStdString(f.value);
    }
    return s;
}

QString CommLogMeaning(const SCommLogFrame& frame, const SDecodedFrame& decoded) {
    const QString meaning = CommLogMeaning(decoded, static_cast<size_t>(Size(frame)));
    switch (frame.eNote) {
    case EFrameNote::None: return meaning;
    case EFrameNote::Resend: return gText[TEXT_COMM_LOG_NOTE_RESEND].arg(meaning);
    case EFrameNote::GiveUp: return gText[TEXT_COMM_LOG_NOTE_GIVE_UP].arg(meaning);
    case EFrameNote::Broken: return gText[TEXT_COMM_LOG_NOTE_BROKEN].arg(meaning);
    case EFrameNote::Stray:
        // Bytes that hold a frame (a second reply in one read) say which; noise says how much.
        return decoded.status == DecodeStatus::BadStart ? gText[TEXT_COMM_LOG_NOTE_STRAY].arg(Size(frame))
                                                        : gText[TEXT_COMM_LOG_NOTE_DROPPED].arg(meaning);
    }
    return meaning;
}

QString CommLogPairText(const SCommLogPair& pair) {
    if (pair.bUnmatched)
        return gText[TEXT_COMM_LOG_UNMATCHED];
    return pair.nLatencyMs >= 0 ? gText[TEXT_COMM_LOG_LATENCY].arg(pair.nLatencyMs) : QString();
}

QString CommLogDetail(const SCommLogFrame& frame, const SDecodedFrame& d, const SCommLogPair& pair) {
    // The labels in the window's language; the payload fields keep the names the decoder and
    // qm3ctl --json give them (the protocol's words), and the values stay as decoded.
    enum {
        L_STATUS,
        L_TIME,
        L_DIRECTION,
        L_LINK,
        L_KIND,
        L_OP,
        L_DEVICE,
        L_CHANNEL,
        L_PROGRAM,
        L_INDEX,
        L_SUB,
        L_LINK_TYPE,
        L_LENGTH,
        L_BYTES,
        L_PAIR,
        L_COUNT
    };
    static const char* const kEnglish[L_COUNT] = {"status", "time",      "direction", "link",    "kind",
                                                  "op",     "device",    "channel",   "program", "index",
                                                  "sub",    "link_type", "length",    "bytes",   "pair"};
    auto label = [](int n) { return Item(TEXT_COMM_LOG_DETAIL_LABELS, n, kEnglish[n]); };
    QStringList rows;
    auto row = [&rows](const QString& name, const QString& value) {
        // Padded by what the name takes on screen: a Chinese character is two columns wide.
        int nColumns = 0;
        for (const QChar c : name)
            nColumns += c.unicode() >= 0x1100 ? 2 : 1;
        rows << name + QString(std::max(14 - nColumns, 0), ' ') + ' ' + value;
    };
    rows << CommLogMeaning(frame, d);
    if (FrameSecretSpan(Bytes(frame), Size(frame)).Any())
        rows << gText[TEXT_COMM_LOG_MASKED];
    rows << QString();
    const bool bDropped = frame.eNote == EFrameNote::Stray || frame.eNote == EFrameNote::Broken;
    if (!bDropped)
        row(label(L_STATUS), StatusText(d.status));
    row(label(L_TIME), CommLogPrefix(frame).section(' ', 0, 0));
    row(label(L_DIRECTION), frame.bOut ? QStringLiteral("PC>DEV") : QStringLiteral("DEV>PC"));
    row(label(L_LINK), QString::fromLatin1(LinkTypeName(frame.nLinkType)));
    if (d.status != DecodeStatus::BadStart && d.status != DecodeStatus::Truncated) {
        row(label(L_KIND), QString::fromStdString(d.kind));
        row(label(L_OP), OpText(d.pszOp) + QString::asprintf(" (0x%02X)", d.byOp));
        row(label(L_DEVICE), QString::number(d.nDeviceId));
        if (d.nChannel >= 0)
            row(label(L_CHANNEL), QString::number(d.nChannel));
        if (d.nProgram >= 0)
            row(label(L_PROGRAM), QString::number(d.nProgram));
        else
            row(label(L_INDEX), QString::number(d.nIndex));
        row(label(L_SUB),
            d.nLockPart >= 0 ? QString("%1 (%2)").arg(d.nSub).arg(LockPartText(d.nLockPart)) : QString::number(d.nSub));
        row(label(L_LINK_TYPE),
            QString("%1 (%2)").arg(d.nLinkType).arg(QString::fromLatin1(LinkTypeName(d.nLinkType))));
        row(label(L_LENGTH), d.nBlockLength >= 0
                                 ? QString("%1 (%2)").arg(d.nLength).arg(gText[TEXT_COMM_LOG_BLOCK_LENGTH])
                                 : QString::number(d.nLength));
        for (const SDecodedField& f : d.fields)
            row(QString::fromStdString(f.name), QString::fromStdString(f.value));
    }
    if (pair.pOther) {
        const QString other = CommLogPrefix(*pair.pOther).section(' ', 0, 0);
        row(label(L_PAIR),
            frame.bOut ? gText[TEXT_COMM_LOG_ANSWERED_BY].arg(other).arg(pair.nLatencyMs)
                       : gText[TEXT_COMM_LOG_ANSWERS]
                             .arg(other)
                             .arg(pair.nLatencyMs)
                             .arg(QString::fromStdString(FrameKindText(Bytes(*pair.pOther), Size(*pair.pOther)))));
    } else if (pair.bUnmatched) {
        row(label(L_PAIR), gText[TEXT_COMM_LOG_ANSWERS_NOTHING]);
    } else if (pair.bWaiting) {
        row(label(L_PAIR), gText[TEXT_COMM_LOG_NOT_ANSWERED]);
    }
    row(label(L_BYTES), QString("%1: %2").arg(frame.bytes.size()).arg(CommLogBytes(frame)));
    return rows.join('\n');
}

QString CommLogTextLine(const SCommLogFrame& frame) {
    return CommLogPrefix(frame) + "  " + CommLogMeaning(frame, DecodeCommLogFrame(frame)) + "  |  " +
           CommLogBytes(frame);
}
