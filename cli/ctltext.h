#pragma once
// What qm3ctl prints of text it did not write itself (program names from the processor or a
// file, paths, arguments, a worker's output): control characters never reach the terminal, and
// nothing is cut at a zero byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <cstdint>

enum class ECtlEscape {
    Field,   // one value inside a line: every control character escaped
    Lines    // a whole text: line breaks, tabs and carriage returns kept
};

// The text with control characters (C0, DEL and C1) and bytes that are not UTF-8 written as
// \xNN, one per byte ("\x1B", "\x00", "\xC2\x9B", "\xFF"); valid UTF-8 is kept as it is.
QString CtlEscaped(QByteArrayView bytes, ECtlEscape eMode = ECtlEscape::Field);
QString CtlEscaped(const QString& strText, ECtlEscape eMode = ECtlEscape::Field);
inline QString CtlEscaped(const QByteArray& bytes, ECtlEscape eMode = ECtlEscape::Field) {
    return CtlEscaped(QByteArrayView(bytes), eMode);
}

// One JSON document as a line: besides what JSON itself escapes (C0 as \u00XX), DEL and C1
// as \u007f..\u009f, so a terminal shows the document rather than obeying it.
QString CtlJsonLine(const QJsonObject& object);

// The bytes of a fixed-width name field as qm3ctl shows them: white space trimmed at both ends
// and zero bytes at the end (padding), a zero byte before other bytes kept.
QByteArray CtlNameBytes(const uint8_t* pField, int nWidth);

// A name's bytes as a string, read as the window reads them (the system's 8-bit encoding, UTF-8
// here): for JSON, where a zero byte stays \u0000.
QString CtlNameString(const QByteArray& bytes);
// The same for a line of text: escaped, with bytes the encoding cannot read as \xNN.
QString CtlNameText(const QByteArray& bytes);
