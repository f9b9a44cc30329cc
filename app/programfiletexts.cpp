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

QString KindWords(ProgramFiles::EFileKind eKind) {
    return gText[eKind == ProgramFiles::EFileKind::All ? TEXT_KIND_ALL : TEXT_KIND_SINGLE];
}
}   // namespace

QString ProgramDamageText(const ProgramFiles::SDamage& d) {
    using ProgramFiles::EFault;
    ProgramFiles::SDamage inProgram = d;
    inProgram.nProgram = 0;
    QString field = QString::fromStdString(ProgramFiles::DamageField(inProgram));
    if (d.nProgram)
        field = gText[TEXT_DAMAGE_PROGRAM].arg(d.nProgram).arg(field);
    const ProgramFiles::EFileKind other =
        d.eKind == ProgramFiles::EFileKind::All ? ProgramFiles::EFileKind::Single : ProgramFiles::EFileKind::All;
    const auto at = static_cast<qulonglong>(d.nOffset);
    switch (d.eFault) {
    case EFault::None: return QString();
    case EFault::TooShort: return gText[TEXT_DAMAGE_TOO_SHORT].arg(d.nSize).arg(KindWords(d.eKind));
    case EFault::TooLong: return gText[TEXT_DAMAGE_TOO_LONG].arg(d.nSize).arg(KindWords(d.eKind));
    case EFault::OtherKind: return gText[TEXT_DAMAGE_OTHER_KIND].arg(d.nSize).arg(KindWords(other), KindWords(d.eKind));
    case EFault::Level: return gText[TEXT_DAMAGE_LEVEL].arg(field).arg(d.nValue).arg(d.nLimit).arg(at);
    case EFault::Bypass: return gText[TEXT_DAMAGE_BYPASS].arg(field).arg(d.nValue).arg(at);
    case EFault::ChannelMark:
        return gText[TEXT_DAMAGE_CHANNEL_MARK].arg(d.nChannel + 1).arg(static_cast<qulonglong>(d.nValue) + 1).arg(at);
    case EFault::LockItems: return gText[TEXT_DAMAGE_LOCK_ITEMS].arg(field).arg(d.nValue, 2, 16, QChar('0')).arg(at);
    case EFault::PasswordFlag: return gText[TEXT_DAMAGE_PASSWORD_FLAG].arg(field).arg(d.nValue).arg(at);
    }
    return QString();
}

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

QString ProgramFileErrorText(ProgramFiles::Result eResult, const QString& strPath, const UserFile::SProblem& problem,
                             const ProgramFiles::SDamage& damage) {
    using ProgramFiles::EFault;
    QString detail;
    switch (eResult) {
    case ProgramFiles::Result::Ok: return QString();
    case ProgramFiles::Result::Damaged: {
        const bool bSize =
            damage.eFault == EFault::TooShort || damage.eFault == EFault::TooLong || damage.eFault == EFault::OtherKind;
        return gText[bSize ? TEXT_FILE_SIZE_DAMAGED : TEXT_FILE_DAMAGED].arg(strPath, ProgramDamageText(damage));
    }
    case ProgramFiles::Result::TooShort: return QString(gText[TEXT_FILE_TOO_SHORT]).arg(strPath);
    case ProgramFiles::Result::NotAFile: detail = NotAFileText(strPath, problem.eKind); break;
    case ProgramFiles::Result::TooLarge:
        // Only reads refuse a file for its size.
        return gText[TEXT_FILE_NO_PROGRAM_FILE].arg(strPath);
    case ProgramFiles::Result::CannotOpen:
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
