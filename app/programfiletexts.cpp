#include "app/programfiletexts.h"

#include <QFile>

#include "resources/apptexts.h"
#include "resources/texts.h"

QString ProgramFileErrorText(ProgramFiles::Result eResult, const QString& strPath) {
    switch (eResult) {
    case ProgramFiles::Result::Ok: return QString();
    case ProgramFiles::Result::TooShort: return QString(gText[TEXT_FILE_TOO_SHORT]).arg(strPath);
    case ProgramFiles::Result::CannotOpen:
    case ProgramFiles::Result::WriteFailed: break;
    }
    return gText[TEXT_PC_FILE_WRITE_ERROR_L];
}

std::string LocalPath(const QString& strPath) { return QFile::encodeName(strPath).toStdString(); }

QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
