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
    c.bPoll = p[FRAME_OFS_GROUP] == GROUP_SYSTEM && p[FRAME_OFS_CODE] == CODE_SYS_REALTIME &&
              (byOp == OP_READ || byOp == OP_REPLY_DATA);
    const int nSize = FrameSizeFromHeader(p, static_cast<size_t>(n));
    bool bSound = frame.bIntact && pEntry && OpName(byOp) && nSize > 0 && nSize <= n && p[nSize - 1] == FRAME_END;
    // The check byte of a frame with a password was blanked: the link's verdict stands for it.
    if (bSound && !FrameSecretSpan(p, nSize).Any())
        bSound = FrameChecksum(p, nSize - FRAME_OVERHEAD) == p[nSize - 2];
    c.bError = !bSound;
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
    return CommLogMeaning(decoded, static_cast<size_t>(Size(frame)));
}

QString CommLogDetail(const SCommLogFrame& frame, const SDecodedFrame& d) {
    // Names as the decoder and qm3ctl --json give them: the protocol's words, the same in both
    // languages; only the sentence on top is translated.
    QStringList rows;
    auto row = [&rows](const QString& name, const QString& value) { rows << name.leftJustified(14) + ' ' + value; };
    rows << CommLogMeaning(frame, d);
    if (FrameSecretSpan(Bytes(frame), Size(frame)).Any())
        rows << gText[TEXT_COMM_LOG_MASKED];
    rows << QString();
    row("status", QString::fromUtf8(DecodeStatusText(d.status)));
    row("time", CommLogPrefix(frame).section(' ', 0, 0));
    row("direction", frame.bOut ? QStringLiteral("PC>DEV") : QStringLiteral("DEV>PC"));
    row("link", QString::fromLatin1(LinkTypeName(frame.nLinkType)));
    if (d.status != DecodeStatus::BadStart && d.status != DecodeStatus::Truncated) {
        row("kind", QString::fromStdString(d.kind));
        row("op", QString::asprintf("%s (0x%02X)", d.pszOp, d.byOp));
        row("device", QString::number(d.nDeviceId));
        if (d.nChannel >= 0)
            row("channel", QString::number(d.nChannel));
        if (d.nProgram >= 0)
            row("program", QString::number(d.nProgram));
        else
            row("index", QString::number(d.nIndex));
        row("sub", d.nLockPart >= 0 ? QString("%1 (%2)").arg(d.nSub).arg(QString::fromUtf8(LockPartName(d.nLockPart)))
                                    : QString::number(d.nSub));
        row("link_type", QString("%1 (%2)").arg(d.nLinkType).arg(QString::fromLatin1(LinkTypeName(d.nLinkType))));
        row("length", d.nBlockLength >= 0 ? QString("%1 (block length)").arg(d.nLength) : QString::number(d.nLength));
        for (const SDecodedField& f : d.fields)
            row(QString::fromStdString(f.name), QString::fromStdString(f.value));
    }
    row("bytes", QString("%1: %2").arg(frame.bytes.size()).arg(CommLogBytes(frame)));
    return rows.join('\n');
}

QString CommLogTextLine(const SCommLogFrame& frame) {
    return CommLogPrefix(frame) + "  " + CommLogMeaning(frame, DecodeCommLogFrame(frame)) + "  |  " +
           CommLogBytes(frame);
}
