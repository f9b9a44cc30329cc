#include "app/programfiletexts.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include "resources/apptexts.h"
#include "resources/texts.h"

namespace {
int KindText(UserFile::EKind eKind) {
    switch (eKind) {
    case UserFile::EKind::Folder: return TEXT_FILE_KIND_FOLDER;
    case UserFile::EKind::Fifo: return TEXT_FILE_KIND_FIFO;
    case UserFile::EKind::Device: return TEXT_FILE_KIND_DEVICE;
    case UserFile::EKind::Socket: return TEXT_FILE_KIND_SOCKET;
    case UserFile::EKind::SystemFile: return TEXT_FILE_KIND_SYSTEM;
    case UserFile::EKind::Regular:
    case UserFile::EKind::Missing:
    case UserFile::EKind::Other: break;
    }
    return TEXT_FILE_KIND_OTHER;
}
}   // namespace

QString NotAFileText(const QString& strPath, UserFile::EKind eKind) {
    return gText[TEXT_FILE_NOT_A_FILE].arg(strPath, gText[KindText(eKind)]);
}

QString FileProblemText(const UserFile::SProblem& problem) {
    if (problem.eKind != UserFile::EKind::Regular)
        return gText[KindText(problem.eKind)];
    switch (problem.nErrno) {
    case 0: return QString();
    case EACCES:
    case EPERM: return gText[TEXT_FILE_NO_PERMISSION];
    case EROFS: return gText[TEXT_FILE_READ_ONLY_FS];
    case ENOSPC:
    case EDQUOT: return gText[TEXT_FILE_DISK_FULL];
    case ENOENT:
    case ENOTDIR: return gText[TEXT_FILE_DOES_NOT_EXIST];
    case EISDIR: return gText[TEXT_FILE_KIND_FOLDER];
    case ENXIO:
    case ENODEV:
    case ESPIPE: return gText[TEXT_FILE_NOT_REGULAR];
    default: return QString::fromLocal8Bit(std::strerror(problem.nErrno));
    }
}

QString ProgramFileErrorText(ProgramFiles::Result eResult, const QString& strPath, const UserFile::SProblem& problem) {
    QString detail;
    switch (eResult) {
    case ProgramFiles::Result::Ok: return QString();
    case ProgramFiles::Result::TooShort: return QString(gText[TEXT_FILE_TOO_SHORT]).arg(strPath);
    case ProgramFiles::Result::NotAFile: detail = NotAFileText(strPath, problem.eKind); break;
    case ProgramFiles::Result::CannotOpen:
    case ProgramFiles::Result::TooLarge:
    case ProgramFiles::Result::WriteFailed: {
        const QString why = FileProblemText(problem);
        detail = why.isEmpty() ? strPath : gText[TEXT_FILE_PATH_REASON].arg(strPath, why);
        break;
    }
    }
    return gText[TEXT_PC_FILE_WRITE_ERROR_L] + '\n' + detail;
}

std::string LocalPath(const QString& strPath) { return QFile::encodeName(strPath).toStdString(); }

QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
