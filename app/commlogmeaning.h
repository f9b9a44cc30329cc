#pragma once
// What a logged frame means, in the language of the moment: the log window's meaning column, its
// filter, its detail pane and its saved text. Frames are decoded here, on the UI thread, and only
// the ones someone shows, selects or saves; the engine's thread only records bytes.

#include <QString>
#include <QStringList>

#include "app/commlog.h"
#include "protocol/decoder.h"

// What the filter needs of a line, from its header and end bytes alone (no decoding).
struct SCommLogClass {
    int nKind = -1;        // index into CommLogKinds(); -1: no kind of the catalogue
    bool bPoll = false;    // a meter poll (SYS_REALTIME read) or its reply
    bool bError = false;   // what the meaning column marks: broken, cut, or no frame of the catalogue
};
SCommLogClass ClassifyCommLogFrame(const SCommLogFrame& frame);

// The catalogue's kinds in its order ("SYS_REALTIME", ...): the filter's choices.
QStringList CommLogKinds();

// The frame decoded. The password and check byte the log blanked count as hidden, and the link's
// verdict on the check byte stands in for the one that cannot be made again.
SDecodedFrame DecodeCommLogFrame(const SCommLogFrame& frame);

// "read realtime block, device 1" in the current language; a faulty frame starts with what is
// wrong ("bad check: ..."). In English these are the decoder's (and qm3ctl decode's) words.
// nGiven: how many bytes were decoded (said of what is no frame, or cut).
QString CommLogMeaning(const SDecodedFrame& decoded, size_t nGiven);
QString CommLogMeaning(const SCommLogFrame& frame, const SDecodedFrame& decoded);

// What the view found a line paired with, by the engine's own rule (ReplyAnswers against the
// request in flight, the last one written on that link): a request and the reply that answered
// it, and the time between them.
struct SCommLogPair {
    const SCommLogFrame* pOther = nullptr;   // a reply's request, a request's reply
    int nLatencyMs = -1;                     // from the request's (last) write to the reply
    bool bUnmatched = false;                 // a reply that answers no request in flight
    bool bWaiting = false;                   // a request not answered (yet)
};

// The pair column: a reply's latency, or that it answers nothing; empty otherwise.
QString CommLogPairText(const SCommLogPair& pair);

// The detail pane: the meaning, every header and payload field by name, the pair, the bytes.
QString CommLogDetail(const SCommLogFrame& frame, const SDecodedFrame& decoded, const SCommLogPair& pair = {});

// A line of the saved text: the log's columns, the meaning, "|" and the bytes last (qm3ctl
// decode reads them back).
QString CommLogTextLine(const SCommLogFrame& frame);
