#pragma once
// The exporter's --web.config.file: TLS and basic authentication in the YAML layout Prometheus'
// own exporters read, so that one file and one habit serve them all:
//
//   tls_server_config:
//     cert_file: server.crt          # relative paths: from the file's own folder
//     key_file: server.key
//     client_auth_type: RequireAndVerifyClientCert   # optional, with client_ca_file
//     client_ca_file: clients.crt
//     min_version: TLS12             # TLS12 (default) or TLS13; max_version likewise
//   basic_auth_users:
//     prometheus: $2y$10$...         # bcrypt hashes only
//
// Only that subset of YAML is read (block mappings, plain and quoted scalars, comments); a key
// the exporter would not honour (inline certificates, cipher lists, headers, rate limits) is
// refused with its line instead of being ignored, so a file never promises more than is done.
// Apart from the server so that the fuzzers link it with Qt Core alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

struct WebConfig {
    QString strCertFile;       // absolute; empty: plain HTTP
    QString strKeyFile;        // absolute
    QString strClientCaFile;   // absolute; set exactly when bRequireClientCert
    bool bRequireClientCert = false;
    bool bTls13Only = false;                             // min_version TLS13
    bool bTls12Only = false;                             // max_version TLS12
    std::vector<std::pair<QString, QByteArray>> users;   // name, bcrypt hash; empty: no authentication

    bool Tls() const { return !strCertFile.isEmpty(); }
};

// Parses the text of a web configuration; relative paths are taken from strDir. False with the
// errors ("line N: why") in *pErrors; nothing in *pConfig changes then.
bool ParseWebConfig(const QByteArray& text, const QString& strDir, WebConfig* pConfig, QStringList* pErrors);
// Reads a regular file of at most 64 KiB and parses it; the errors name the file.
bool ReadWebConfig(const QString& strPath, WebConfig* pConfig, QStringList* pErrors);
// "$2a$", "$2b$" or "$2y$", a cost of 04..31 and 53 characters of salt and hash.
bool IsBcryptHash(const QByteArray& hash);
