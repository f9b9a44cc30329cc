/*
 * Turns the exporter's web configuration text into a WebConfig, or into error messages that say
 * where reading stopped. ReadWebConfig checks the file and hands its bytes to ParseWebConfig,
 * which takes them line by line: SplitLine separates indentation, key and value, QuotedScalar and
 * Scalar decode them, and the loop assigns the result to the section opened by the last unindented
 * key. What one line means therefore depends on the lines before it, through the section, its
 * indentation and the keys already seen. The TLS fields are only collected in the loop and checked
 * against each other after it, so those errors carry no line number. Parsing ends at the first
 * error, and the caller's WebConfig is written only on success.
 */
#include "cli/webconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cstring>
#include <set>

namespace {
constexpr qint64 kMaxWebConfigSize = 64 * 1024;   // a few certificates' paths and users

// One "key: value" line. bValue false: nothing after the colon (or null), a mapping may follow.
struct YamlLine {
    int nLine = 0;
    int nIndent = 0;
    QString strKey;
    // An empty quoted string ("") is a value too: this is then true and strValue empty, unlike a
    // bare "key:" or "key: ~".
    bool bValue = false;
    bool bEmptyCollection = false;   // "{}" or "[]"
    QString strValue;
};

// Whatever follows a scalar: nothing, or a comment after a blank.
bool OnlyComment(const QByteArray& rest) {
    // rest starts right behind the scalar, so its first byte shows whether a blank comes before
    // the '#': '"a" # x' passes, '"a"#x' does not.
    const QByteArray t = rest.trimmed();
    return t.isEmpty() || (t.startsWith('#') && (rest.isEmpty() || rest[0] == ' ' || rest[0] == '\t'));
}

// A quoted scalar at text[0] (' or "); *pEnd: the index after its closing quote. Multi-line
// scalars are not read: a quote not closed on its line is an error.
bool QuotedScalar(const QByteArray& text, QByteArray* pOut, qsizetype* pEnd, QString* pError) {
    // Callers must have checked that text starts with a quote; an empty text would be read out of
    // range here.
    const char quote = text[0];
    QByteArray out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // In single quotes a doubled quote stands for one and nothing else is special. For 'it''s'
        // the quotes at 3 and 4 add one ', the loop goes on at 5, and the quote at 6 closes with
        // *pEnd = 7.
        if (quote == '\'' && c == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            *pOut = out;
            *pEnd = i + 1;
            return true;
        }
        if (quote == '"' && c == '"') {
            *pOut = out;
            *pEnd = i + 1;
            return true;
        }
        if (quote == '"' && c == '\\') {
            // A backslash at the end of the line gives '\0' here. That must not reach strchr,
            // which would find the string's own terminator and accept it as an escape.
            const char e = i + 1 < text.size() ? text[i + 1] : '\0';
            static const char kFrom[] = "\"\\/nt";
            static const char kTo[] = "\"\\/\n\t";
            const char* p = e ? std::strchr(kFrom, e) : nullptr;
            if (!p) {
                *pError = "an escape that is not read here (\\\" \\\\ \\/ \\n \\t are)";
                return false;
            }
            // kFrom and kTo are parallel: the position in one is the position in the other, so 'n'
            // at 3 gives the newline at 3. A new escape has to be added to both at the same place.
            out += kTo[p - kFrom];
            ++i;
            continue;
        }
        out += c;
    }
    *pError = "a quoted value not closed on its line";
    return false;
}

// The value after "key:" (left-trimmed), into pLine.
bool Scalar(const QByteArray& text, YamlLine* pLine, QString* pError) {
    // Succeeds with bValue still false, which is how the caller tells "key:" from a key with a
    // value.
    if (text.isEmpty() || text.startsWith('#'))
        return true;
    QByteArray value;
    if (text[0] == '"' || text[0] == '\'') {
        qsizetype end = 0;
        if (!QuotedScalar(text, &value, &end, pError))
            return false;
        // Only blanks and a comment may follow the closing quote; otherwise the rest of the line
        // would be dropped without a word.
        if (!OnlyComment(text.mid(end))) {
            *pError = "text after a quoted value";
            return false;
        }
    } else if (QByteArray("[{&*!|>%@`").contains(text[0])) {
        // The only flow collections let through are the two empty ones, written without a blank
        // inside: "{}" passes, "{ }" is refused.
        const QByteArray two = text.left(2);
        if ((two == "{}" || two == "[]") && OnlyComment(text.mid(2))) {
            pLine->bEmptyCollection = true;
            return true;
        }
        *pError =
            "flow collections, anchors, tags and block scalars are not read here: write the value plainly or quoted";
        return false;
    } else {
        value = text;
        // A '#' starts a comment only after a blank, so "a#b.crt" stays whole while "a.crt # b"
        // becomes "a.crt".
        if (const qsizetype hash = value.indexOf(" #"); hash >= 0)
            value.truncate(hash);
        value = value.trimmed();
        // Looked for after the comment is cut off, so a ": " inside a comment does no harm. A
        // colon without a blank after it, as in "C:/x.crt", is allowed.
        if (value.contains(": ")) {
            *pError = "\": \" inside a plain value: quote it";
            return false;
        }
        // Null is recognised for plain values only; a quoted "null" took the branch above and
        // stays a string.
        if (value == "~" || value == "null" || value == "Null" || value == "NULL")
            return true;
    }
    // Runs on the decoded bytes, so a newline written as \n in double quotes is refused here as
    // well, while a tab passes. The cast matters where char is signed: the bytes of non-ASCII
    // UTF-8 would be negative and count as control characters.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 32 && c != '\t') {
            *pError = "a control character in a value";
            return false;
        }
    // Set only once every check has passed; an error or a null leaves the line without a value.
    pLine->bValue = true;
    pLine->strValue = QString::fromUtf8(value);
    return true;
}

// One line that is not blank or a comment. False with the reason.
bool SplitLine(const QByteArray& raw, YamlLine* pLine, QString* pError) {
    int indent = 0;
    // Only spaces count towards the indentation, because the parser compares depths as plain
    // numbers and a tab has no agreed width.
    while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t')) {
        if (raw[indent] == '\t') {
            *pError = "a tab in the indentation (YAML indents with spaces)";
            return false;
        }
        ++indent;
    }
    const QByteArray rest = raw.mid(indent);
    if (rest.startsWith("- ") || rest == "-") {
        *pError = "a list, where none is read";
        return false;
    }
    QByteArray key;
    qsizetype after = 0;   // index in rest after the key's colon
    // A quoted key may hold colons and blanks, so its end comes from QuotedScalar instead of from
    // a search for the colon.
    if (rest.startsWith('"') || rest.startsWith('\'')) {
        qsizetype end = 0;
        if (!QuotedScalar(rest, &key, &end, pError))
            return false;
        if (end >= rest.size() || rest[end] != ':') {
            *pError = "expected KEY: VALUE";
            return false;
        }
        after = end + 1;
    } else {
        qsizetype colon = -1;
        // The first colon followed by a blank or the line's end separates key and value. "a:b: c"
        // gives the key "a:b" and the value "c".
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest[i] == ':' && (i + 1 == rest.size() || rest[i + 1] == ' ')) {
                colon = i;
                break;
            }
        // Covers both no separating colon (-1) and nothing before it (0).
        if (colon <= 0) {
            *pError = "expected KEY: VALUE";
            return false;
        }
        key = rest.left(colon).trimmed();
        after = colon + 1;
    }
    // Can only fail after a quoted key, such as '"a":b'; the search for a plain key's colon has
    // already made sure of the blank.
    if (after < rest.size() && rest[after] != ' ') {
        *pError = "expected a blank after the colon";
        return false;
    }
    pLine->nIndent = indent;
    pLine->strKey = QString::fromUtf8(key);
    return Scalar(rest.mid(after).trimmed(), pLine, pError);
}

// The section that indented lines belong to; it stays in force until the next unindented key.
enum class ESection { None, Tls, Http, Users };

// The reason is inserted last, so a "%1" in a key quoted from the file is not taken for a
// placeholder.
QString Fault(int nLine, const QString& strWhy) { return QString("line %1: %2").arg(nLine).arg(strWhy); }
}   // namespace

// Checks the form only. The three alternatives spell out the cost: 04 to 09, 10 to 29, 30 and 31,
// so "$2y$10$" can start a hash and "$2y$32$" cannot.
bool IsBcryptHash(const QByteArray& hash) {
    static const QRegularExpression kBcrypt("^\\$2[aby]\\$(0[4-9]|[12][0-9]|3[01])\\$[./A-Za-z0-9]{53}$");
    return kBcrypt.match(QString::fromLatin1(hash)).hasMatch();
}

bool ParseWebConfig(const QByteArray& text, const QString& strDir, WebConfig* pConfig, QStringList* pErrors) {
    QByteArray body = text;
    // A UTF-8 byte order mark would otherwise become part of the first key and make it unknown.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QList<QByteArray> lines = body.split('\n');

    // Everything is collected in locals and moved to *pConfig at the very end, which keeps the
    // caller's configuration untouched on each early return.
    WebConfig c;
    QString certFile, keyFile, caFile, authType, minVersion, maxVersion;
    bool bTlsFieldSeen = false;
    ESection section = ESection::None;
    bool bSectionOpen = false;   // the section's key had no inline value: its lines follow
    // -1 until the section's first indented line sets the depth for the rest of it.
    int nSectionIndent = -1;
    std::set<QString> topKeys, sectionKeys;
    QString lastKey;
    bool bLastHadValue = true;
    bool bContent = false;
    std::set<QString> userNames;

    // Returns false so that a check can report and leave ParseWebConfig in one statement.
    auto fail = [pErrors](int nLine, const QString& why) {
        *pErrors << Fault(nLine, why);
        return false;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int nLine = static_cast<int>(i + 1);
        QByteArray raw = lines[i];
        // Lines are split at '\n' alone, so a file with CRLF endings leaves a '\r' on each.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Skipped before SplitLine, so a blank line or comment may have any indentation, tabs
        // included.
        const QByteArray trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        // A document marker counts only at the start of the line and before any key; after that it
        // would begin a second document.
        if (trimmed == "---" && raw.startsWith("---")) {
            if (bContent)
                return fail(nLine, "a second document");
            continue;
        }
        bContent = true;
        YamlLine l;
        l.nLine = nLine;
        QString why;
        if (!SplitLine(raw, &l, &why))
            return fail(nLine, why);

        if (l.nIndent == 0) {
            // Compares decoded keys, so a quoted and a plain spelling of the same section are
            // still a repeat.
            if (!topKeys.insert(l.strKey).second)
                return fail(nLine, QString("%1 given twice").arg(l.strKey));
            if (l.strKey == "tls_server_config")
                section = ESection::Tls;
            else if (l.strKey == "http_server_config")
                section = ESection::Http;
            else if (l.strKey == "basic_auth_users")
                section = ESection::Users;
            else if (l.strKey == "rate_limit")
                return fail(nLine, "rate_limit is not supported by qm3ctl exporter");
            else
                return fail(nLine, QString("unknown key %1").arg(l.strKey));
            if (l.bValue)
                return fail(nLine, QString("expected the lines of %1 below it, not a value").arg(l.strKey));
            // After "{}" or "[]" the section is closed, and an indented line below it is refused
            // as being outside a section.
            bSectionOpen = !l.bEmptyCollection;
            nSectionIndent = -1;
            sectionKeys.clear();
            lastKey = l.strKey;
            bLastHadValue = false;
            continue;
        }
        if (section == ESection::None || !bSectionOpen)
            return fail(nLine, "an indented line outside a section");
        // Each section picks its own depth: one may be indented by 2 and the next by 4.
        if (nSectionIndent < 0)
            nSectionIndent = l.nIndent;
        // Tested before the general mismatch to give the better message. With "cert_file:" at 2, a
        // line at 4 is reported as nested under cert_file; with "cert_file: a.crt" at 2, the same
        // line is reported as wrongly indented.
        if (l.nIndent > nSectionIndent && !bLastHadValue)
            return fail(nLine, QString("nested lines under %1 are not read here").arg(lastKey));
        if (l.nIndent != nSectionIndent)
            return fail(nLine, "the indentation differs from the lines above");
        // User names are keys of their section too, so this is also what refuses a user given
        // twice.
        if (!sectionKeys.insert(l.strKey).second)
            return fail(nLine, QString("%1 given twice").arg(l.strKey));
        lastKey = l.strKey;
        bLastHadValue = l.bValue || l.bEmptyCollection;
        if (l.bEmptyCollection)
            return fail(nLine, QString("%1: expected a value").arg(l.strKey));

        if (section == ESection::Users) {
            const QString& name = l.strKey;
            // Basic authentication sends "name:password" and splits it at the first colon, so a
            // name with a colon could never log in.
            if (name.isEmpty() || name.contains(':'))
                return fail(nLine, "basic_auth_users: a user name is not empty and has no ':'");
            for (QChar ch : name)
                if (ch.unicode() < 32 || ch.unicode() == 127)
                    return fail(nLine, "basic_auth_users: a control character in a user name");
            // The hash is not repeated: it is as good as a password against a weak one.
            if (!l.bValue || !IsBcryptHash(l.strValue.toLatin1()) || l.strValue.toLatin1() != l.strValue.toUtf8())
                return fail(nLine, QString("basic_auth_users: %1: not a bcrypt hash ($2y$, $2b$ or $2a$)").arg(name));
            // The check above has left only ASCII in the hash, so the conversion to Latin-1 loses
            // nothing.
            c.users.emplace_back(name, l.strValue.toLatin1());
            continue;
        }
        if (section == ESection::Http) {
            if (l.strKey == "http2") {
                // Offered where another exporter's file sets it; HTTP/1.1 is what is served.
                static const QStringList kBooleans = {"true", "false", "True", "False", "TRUE", "FALSE"};
                // The quotes are gone by now, so "true" in quotes passes as well; other YAML
                // spellings such as yes do not.
                if (!l.bValue || !kBooleans.contains(l.strValue))
                    return fail(nLine, "http_server_config.http2: expected true or false");
                continue;
            }
            if (l.strKey == "headers")
                return fail(nLine, "http_server_config.headers is not supported by qm3ctl exporter");
            return fail(nLine, QString("unknown key http_server_config.%1").arg(l.strKey));
        }
        // tls_server_config
        static const QStringList kUnsupported = {"cert",
                                                 "key",
                                                 "client_ca",
                                                 "client_allowed_sans",
                                                 "cipher_suites",
                                                 "prefer_server_cipher_suites",
                                                 "curve_preferences"};
        // Maps the key to the local string that receives its value; nullptr leads to the refusals
        // below, which tell a known but unsupported key from an unknown one.
        QString* pField = l.strKey == "cert_file"          ? &certFile
                          : l.strKey == "key_file"         ? &keyFile
                          : l.strKey == "client_ca_file"   ? &caFile
                          : l.strKey == "client_auth_type" ? &authType
                          : l.strKey == "min_version"      ? &minVersion
                          : l.strKey == "max_version"      ? &maxVersion
                                                           : nullptr;
        if (!pField) {
            if (kUnsupported.contains(l.strKey))
                return fail(nLine, QString("tls_server_config.%1 is not supported by qm3ctl exporter").arg(l.strKey));
            return fail(nLine, QString("unknown key tls_server_config.%1").arg(l.strKey));
        }
        // A key without a value counts as not given: a section holding only "cert_file:" still
        // means plain HTTP. An empty quoted string does count, and then fails the check for
        // certificate and key.
        if (l.bValue) {
            *pField = l.strValue;
            bTlsFieldSeen = true;
        }
    }

    // As Prometheus' exporters have it: an empty tls_server_config is plain HTTP; anything in it
    // needs the certificate and its key.
    if (bTlsFieldSeen) {
        if (certFile.isEmpty() || keyFile.isEmpty()) {
            *pErrors << "tls_server_config: cert_file and key_file are both needed";
            return false;
        }
        // A CA file is accepted only together with RequireAndVerifyClientCert, and that type only
        // with a CA file. Otherwise an administrator could name a CA and believe clients are
        // checked when they are not.
        if (authType.isEmpty() || authType == "NoClientCert") {
            if (!caFile.isEmpty()) {
                *pErrors << "tls_server_config: client_ca_file without client_auth_type: RequireAndVerifyClientCert";
                return false;
            }
        } else if (authType == "RequireAndVerifyClientCert") {
            if (caFile.isEmpty()) {
                *pErrors << "tls_server_config: client_auth_type RequireAndVerifyClientCert needs client_ca_file";
                return false;
            }
            c.bRequireClientCert = true;
        } else if (authType == "RequestClientCert" || authType == "RequireAnyClientCert" ||
                   authType == "VerifyClientCertIfGiven") {
            // These let a client in with a certificate nobody checked.
            *pErrors << QString(
                            "tls_server_config: client_auth_type %1 is not supported by qm3ctl exporter "
                            "(NoClientCert or RequireAndVerifyClientCert)")
                            .arg(authType);
            return false;
        } else {
            *pErrors << QString("tls_server_config: unknown client_auth_type %1").arg(authType);
            return false;
        }
        // Gives the version as 12 or 13 so that the two limits can be compared as numbers; a limit
        // not given takes nDefault.
        auto version = [pErrors](const QString& v, const char* szKey, int nDefault, int* pOut) {
            if (v.isEmpty()) {
                *pOut = nDefault;
            } else if (v == "TLS12" || v == "TLS13") {
                *pOut = v == "TLS12" ? 12 : 13;
            } else if (v == "TLS10" || v == "TLS11") {
                *pErrors << QString("tls_server_config: %1 %2: TLS 1.2 is the oldest offered").arg(szKey, v);
                return false;
            } else {
                *pErrors << QString("tls_server_config: %1: expected TLS12 or TLS13, not %2").arg(szKey, v);
                return false;
            }
            return true;
        };
        int nMin = 0, nMax = 0;
        if (!version(minVersion, "min_version", 12, &nMin) || !version(maxVersion, "max_version", 13, &nMax))
            return false;
        // Also keeps bTls13Only and bTls12Only from both being set: that would take a minimum of
        // 13 with a maximum of 12.
        if (nMin > nMax) {
            *pErrors << "tls_server_config: min_version is above max_version";
            return false;
        }
        // An absolute path is kept, a relative one is joined to strDir and tidied: "../ssl/a.crt"
        // in /etc/qm3 becomes /etc/ssl/a.crt. Whether the files exist is not checked here.
        const QDir dir(strDir);
        c.strCertFile = QDir::cleanPath(dir.absoluteFilePath(certFile));
        c.strKeyFile = QDir::cleanPath(dir.absoluteFilePath(keyFile));
        if (!caFile.isEmpty())
            c.strClientCaFile = QDir::cleanPath(dir.absoluteFilePath(caFile));
        // With the defaults 12 and 13 neither flag is set and both versions are offered.
        c.bTls13Only = nMin == 13;
        c.bTls12Only = nMax == 12;
    }
    *pConfig = std::move(c);
    return true;
}

// Each obstacle sets why, and a why that is not empty ends in one message with the path. The tests
// on type and size come before the file is opened.
bool ReadWebConfig(const QString& strPath, WebConfig* pConfig, QStringList* pErrors) {
    const QFileInfo info(strPath);
    QString why;
    QByteArray bytes;
    if (!info.exists()) {
        why = "no such file";
    } else if (!info.isFile()) {
        // A FIFO or a device could block or never end.
        why = "not a regular file";
    } else if (info.size() > kMaxWebConfigSize) {
        why = QString("larger than %1 bytes").arg(kMaxWebConfigSize);
    } else {
        QFile file(strPath);
        if (!file.open(QIODevice::ReadOnly))
            why = file.errorString();
        else
            bytes = file.read(kMaxWebConfigSize + 1);
        // Stateless makes a character cut off at the end of the data an error; otherwise the
        // decoder would hold it back for a next call.
        QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // The decoding happens in the conversion to QString, so this variable is needed for
        // hasError() to mean anything, although the parser works on the bytes.
        [[maybe_unused]] const QString text = decode(bytes);
        if (why.isEmpty() && decode.hasError())
            why = "not UTF-8 text";
    }
    if (!why.isEmpty()) {
        *pErrors << QString("%1: %2").arg(strPath, why);
        return false;
    }
    // Collected apart from *pErrors so that the path can be put before each message without
    // touching what the caller already had there.
    QStringList errors;
    if (!ParseWebConfig(bytes, info.absolutePath(), pConfig, &errors)) {
        for (const QString& e : errors)
            *pErrors << QString("%1: %2").arg(strPath, e);
        return false;
    }
    return true;
}
