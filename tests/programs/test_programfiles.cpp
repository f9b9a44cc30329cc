// The two PC program files byte for byte, their checks on reading and the safe writing, and
// what may stand at the path the user chose.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programs/programfiles.h"
#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/fixedtext.h"
#include "protocol/tables.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/specialnodes.h"

namespace fs = std::filesystem;
using namespace ProgramFiles;
using Bytes = std::vector<uint8_t>;

namespace {

class ProgramFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessTables();
        char tmpl[] = "/tmp/qm3-programfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override {
        fs::remove_all(m_Dir);
        ResetProcessTables();
    }

    std::string PathOf(const std::string& name) const { return (m_Dir / name).string(); }

    static Bytes Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Every file of the folder: a write must leave nothing of its own behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_Dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_Dir;
};

// Each program gets values of its own, so a field written at another program's offset shows.
void FillHandMadeTables() {
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            gProgramBank[p][ch].wAfc = static_cast<uint16_t>((p + ch) % 6);
            gProgramBank[p][ch].wAeq = static_cast<uint16_t>((p * 2 + ch) % 6);
            gProgramBank[p][ch].wAnr = static_cast<uint16_t>((p + 3 * ch) % 16);
        }
        if (p % 3 == 0) {
            std::memset(gProgramNames[p], 0, PROGRAM_NAME_SIZE);   // never set
        } else if (p % 3 == 1) {
            StoreFixedText(gProgramNames[p], PROGRAM_NAME_SIZE, "Hall " + std::to_string(p));
        } else {
            std::memcpy(gProgramNames[p], "Stage\0\0ABCDE", PROGRAM_NAME_SIZE);   // zero bytes inside
        }
        uint8_t block[LOCK_BLOCK_SIZE] = {static_cast<uint8_t>(p & 7), static_cast<uint8_t>(p), 0xA5,
                                          static_cast<uint8_t>(p & 1)};
        char pw[8];
        std::snprintf(pw, sizeof pw, "pw%02d%c%c", p, 'a' + p % 26, 'A' + p % 26);
        std::memcpy(block + 4, pw, PASSWORD_SIZE);
        gLockRecords[p].SetBlock(LOCK_INPUT, block);
        // The system lock never travels in a file.
        uint8_t sys[LOCK_BLOCK_SIZE] = {0xFF, 1, 2, 1, 'S', 'E', 'C', 'R', 'E', 'T'};
        gLockRecords[p].SetBlock(LOCK_SYSTEM, sys);
    }
}

// The all-programs layout written out field by field from the offsets of the format.
Bytes ExpectedAllImage() {
    Bytes b(1020, 0xEE);
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const size_t at = static_cast<size_t>(((p - 1) * 2 + ch) * 6);
            const uint16_t w[3] = {gProgramBank[p][ch].wAfc, gProgramBank[p][ch].wAeq, gProgramBank[p][ch].wAnr};
            for (size_t i = 0; i < 3; ++i) {
                b[at + 2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
                b[at + 2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
            }
        }
        std::memcpy(b.data() + 360 + (p - 1) * 12, gProgramNames[p], 12);
        gLockRecords[p].GetBlock(LOCK_INPUT, b.data() + 720 + (p - 1) * 10);
    }
    return b;
}

TEST_F(ProgramFilesTest, AllProgramsFileHasTheLayoutByteForByte) {
    FillHandMadeTables();
    const std::string path = PathOf("all.dat3qm");
    ASSERT_EQ(WriteAll(path), Result::Ok);
    const Bytes file = Slurp(path);
    ASSERT_EQ(file.size(), 1020u);
    EXPECT_EQ(file, ExpectedAllImage());
    // Program 7's password at 784..789; its flags block just before.
    EXPECT_EQ(std::string(file.begin() + 784, file.begin() + 790), "pw07hH");
    EXPECT_EQ(file[780], 7);
    EXPECT_EQ(file[781], 7);
    EXPECT_EQ(file[782], 0xA5);
    EXPECT_EQ(file[783], 1);
    // Names as held: spaces after a short name, zero bytes of a never-set one kept.
    EXPECT_EQ(std::string(file.begin() + 360, file.begin() + 372), "Hall 1      ");
    EXPECT_EQ(Bytes(file.begin() + 360 + 2 * 12, file.begin() + 360 + 3 * 12), Bytes(12, 0));
    // Program 30, channel 1 ends the words section.
    EXPECT_EQ(file[354], gProgramBank[30][1].wAfc);
    EXPECT_EQ(file[358], gProgramBank[30][1].wAnr);
    // No system-lock byte anywhere.
    EXPECT_EQ(std::string(file.begin(), file.end()).find("SECRET"), std::string::npos);
}

TEST_F(ProgramFilesTest, AllProgramsFileRoundTripsByteIdentical) {
    // Any in-range file: reading it and writing the same tables gives the same bytes.
    Bytes original(1020);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    for (size_t at = 0; at < 360; at += 2) {   // levels within their ranges
        const size_t word = (at / 2) % 3;
        original[at] = static_cast<uint8_t>(at % (word == 2 ? 16 : 6));
        original[at + 1] = 0;
    }
    for (size_t at = 720; at < 1020; at += 10) {   // lock blocks with flags the format has
        original[at] &= 0x07;
        original[at + 3] &= 0x01;
    }
    original[360 + 5] = 0;   // a name cut by a zero byte, with more after it
    const std::string in = PathOf("in.dat3qm");
    const std::string out = PathOf("out.dat3qm");
    Put(in, original);
    ASSERT_EQ(ReadAll(in), Result::Ok);
    ASSERT_EQ(WriteAll(out), Result::Ok);
    EXPECT_EQ(Slurp(out), original);
}

TEST_F(ProgramFilesTest, SingleProgramFileHasTheLayoutAndReadsBack) {
    CAudioData audio;
    audio.GetChannel(0).SetAfc(3);
    audio.GetChannel(0).SetAeq(5);
    audio.GetChannel(0).SetAnr(0x0C);
    audio.GetChannel(0).SetAeqBypass(1);
    audio.GetChannel(1).SetAfc(1);
    audio.GetChannel(1).SetAnr(15);
    const uint8_t lock[LOCK_BLOCK_SIZE] = {0x05, 0x11, 0x22, 1, 'a', 'b', 'c', '1', '2', '3'};
    gLockRecords[0].SetBlock(LOCK_INPUT, lock);

    const std::string path = PathOf("one.dia3qm");
    ASSERT_EQ(WriteSingle(path, audio), Result::Ok);
    const Bytes expected = {
        3, 0, 5, 0, 0x0C, 0,  0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,     // channel 0
        1, 0, 0, 0, 15, 0,    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,     // channel 1
        0x05, 0x11, 0x22, 1, 'a', 'b', 'c', '1', '2', '3',
    };
    EXPECT_EQ(Slurp(path), expected);

    ResetProcessTables();
    CAudioData loaded;
    ASSERT_EQ(ReadSingle(path, loaded), Result::Ok);
    EXPECT_EQ(SingleImage(loaded), expected);
    EXPECT_EQ(loaded.GetChannel(0).GetChannel(), 0);
    EXPECT_EQ(loaded.GetChannel(1).GetChannel(), 1);
}

// Only the exact size of the kind is read: a shorter or longer file, or one of the other kind,
// is refused and changes nothing.
TEST_F(ProgramFilesTest, FileLengthsDecideBeforeAnythingChanges) {
    struct Case {
        bool bSingle;
        size_t nSize;
        Result eExpected;
        EFault eFault;
    };
    const Case cases[] = {
        {true, 0, Result::Damaged, EFault::TooShort},
        {true, 53, Result::Damaged, EFault::TooShort},
        {true, 54, Result::Ok, EFault::None},
        {true, 55, Result::Damaged, EFault::TooLong},
        {true, 1020, Result::Damaged, EFault::OtherKind},
        {true, 4096, Result::Damaged, EFault::TooLong},
        {false, 0, Result::Damaged, EFault::TooShort},
        {false, 54, Result::Damaged, EFault::OtherKind},
        {false, 1019, Result::Damaged, EFault::TooShort},
        {false, 1020, Result::Ok, EFault::None},
        {false, 1021, Result::Damaged, EFault::TooLong},
        {false, 70000, Result::TooLarge, EFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bSingle ? "single " : "all ") << c.nSize);
        ResetProcessTables();
        FillHandMadeTables();
        CAudioData audio;
        audio.GetChannel(1).SetAnr(9);
        const uint8_t lock0[LOCK_BLOCK_SIZE] = {1, 0, 0, 1, 'k', 'e', 'e', 'p', 'm', 'e'};
        gLockRecords[0].SetBlock(LOCK_INPUT, lock0);
        const Bytes tablesBefore = AllImage();
        const Bytes singleBefore = SingleImage(audio);

        // A sound file of the kind with other values, cut or padded with zeros (sound levels).
        CAudioData other;
        other.GetChannel(0).SetAfc(4);
        Bytes file = c.bSingle ? SingleImage(other) : Bytes(kAllSize, 0);
        if (!c.bSingle)
            file[0] = 3;
        file.resize(c.nSize, 0);
        const std::string path = PathOf("f");
        Put(path, file);
        SDamage damage;
        const Result r =
            c.bSingle ? ReadSingle(path, audio, nullptr, nullptr, &damage) : ReadAll(path, nullptr, nullptr, &damage);
        EXPECT_EQ(r, c.eExpected);
        if (r == Result::Damaged) {
            EXPECT_EQ(damage.eFault, c.eFault);
            EXPECT_EQ(damage.nSize, c.nSize);
        }
        if (r != Result::Ok) {
            EXPECT_EQ(AllImage(), tablesBefore);
            EXPECT_EQ(SingleImage(audio), singleBefore);
        } else if (c.bSingle) {
            EXPECT_EQ(SingleImage(audio), file);
            EXPECT_EQ(AllImage(), tablesBefore);
        } else {
            EXPECT_EQ(gProgramBank[1][0].wAfc, 3);
            EXPECT_EQ(SingleImage(audio), singleBefore);
        }
    }
}

// A sound file with one field changed: refused with that field named and its byte given, nothing
// read into the tables or the channel objects; a value at its limit still reads. The first and
// last program, both channels, every block and both lock-block checks.
TEST_F(ProgramFilesTest, DamagedFieldsAreRefusedAndNamed) {
    struct Case {
        const char* name;
        bool bSingle;
        size_t nAt;        // the changed field's first byte
        size_t nWidth;     // 2, 4 or 1
        uint32_t nValue;   // what it is set to
        EFault eFault;     // None: still sound
        int nProgram, nChannel, nBlock;
        const char* szText;   // DamageText
    };
    const Case cases[] = {
        {"single ch1.afc at 5", true, 0, 2, AFC_MAX, EFault::None, 0, 0, 0, ""},
        {"single ch1.afc 6", true, 0, 2, AFC_MAX + 1, EFault::Level, 0, 0, FILE_AFC,
         "ch1.afc holds 6, more than 5 (byte 0)"},
        {"single ch1.afc 0xFFFF", true, 0, 2, 0xFFFF, EFault::Level, 0, 0, FILE_AFC,
         "ch1.afc holds 65535, more than 5 (byte 0)"},
        {"single ch2.aeq 6", true, 22 + 2, 2, AEQ_MAX + 1, EFault::Level, 0, 1, FILE_AEQ,
         "ch2.aeq holds 6, more than 5 (byte 24)"},
        {"single ch2.anr at 15", true, 22 + 4, 2, ANR_MAX, EFault::None, 0, 0, 0, ""},
        {"single ch2.anr 16", true, 22 + 4, 2, ANR_MAX + 1, EFault::Level, 0, 1, FILE_ANR,
         "ch2.anr holds 16, more than 15 (byte 26)"},
        {"single ch1.aeq bypass 2", true, 10, 4, 2, EFault::Bypass, 0, 0, FILE_AEQ,
         "ch1.aeq.bypass holds 2, not 0 or 1 (byte 10)"},
        {"single ch2.anr bypass 0x80000000", true, 22 + 14, 4, 0x80000000u, EFault::Bypass, 0, 1, FILE_ANR,
         "ch2.anr.bypass holds 2147483648, not 0 or 1 (byte 36)"},
        {"single channels swapped", true, 18, 4, 1, EFault::ChannelMark, 0, 0, 0,
         "channel block 1 is marked as channel 2 (byte 18)"},
        {"single second block marked 0x7FFFFFFF", true, 22 + 18, 4, 0x7FFFFFFF, EFault::ChannelMark, 0, 1, 0,
         "channel block 2 is marked as channel 2147483648 (byte 40)"},
        {"single lock items 0x0F", true, 44, 1, 0x0F, EFault::LockItems, 0, 0, 0,
         "inputlock.flags holds 0x0F: only afc, aeq and anr (0x07) can be locked (byte 44)"},
        {"single lock items all three", true, 44, 1, 0x07, EFault::None, 0, 0, 0, ""},
        {"single password flag 2", true, 47, 1, 2, EFault::PasswordFlag, 0, 0, 0,
         "inputlock.password flag holds 2, not 0 or 1 (byte 47)"},
        {"single reserved and password bytes are free", true, 45, 2, 0xFFFF, EFault::None, 0, 0, 0, ""},
        {"all program 1 ch1.afc 6", false, 0, 2, AFC_MAX + 1, EFault::Level, 1, 0, FILE_AFC,
         "program 1 ch1.afc holds 6, more than 5 (byte 0)"},
        {"all program 7 ch2.aeq 9", false, ((6 * 2) + 1) * 6 + 2, 2, 9, EFault::Level, 7, 1, FILE_AEQ,
         "program 7 ch2.aeq holds 9, more than 5 (byte 80)"},
        {"all program 30 ch2.anr 16", false, 354 + 4, 2, ANR_MAX + 1, EFault::Level, 30, 1, FILE_ANR,
         "program 30 ch2.anr holds 16, more than 15 (byte 358)"},
        {"all program 30 ch2.anr at 15", false, 354 + 4, 2, ANR_MAX, EFault::None, 0, 0, 0, ""},
        {"all program 12 lock items 0x80", false, 720 + 11 * 10, 1, 0x81, EFault::LockItems, 12, 0, 0,
         "program 12 inputlock.flags holds 0x81: only afc, aeq and anr (0x07) can be locked (byte 830)"},
        {"all program 30 password flag 0xFF", false, 1010 + 3, 1, 0xFF, EFault::PasswordFlag, 30, 0, 0,
         "program 30 inputlock.password flag holds 255, not 0 or 1 (byte 1013)"},
        {"all names are free", false, 360, 2, 0xFFFF, EFault::None, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        FillHandMadeTables();
        CAudioData audio;
        audio.GetChannel(0).SetAeq(2);
        const Bytes tablesBefore = AllImage();
        const Bytes singleBefore = SingleImage(audio);
        // A sound file that differs from the tables, then the one field.
        ResetProcessTables();
        CAudioData other;
        other.GetChannel(1).SetAfc(1);
        Bytes file = c.bSingle ? SingleImage(other) : AllImage();
        for (size_t i = 0; i < c.nWidth; ++i)
            file[c.nAt + i] = static_cast<uint8_t>(c.nValue >> (8 * i));
        ResetProcessTables();
        FillHandMadeTables();

        const SDamage damage = CheckImage(c.bSingle ? EFileKind::Single : EFileKind::All, file);
        EXPECT_EQ(damage.eFault, c.eFault);
        EXPECT_EQ(DamageText(damage), c.szText);
        const std::string path = PathOf(c.bSingle ? "f.dia3qm" : "f.dat3qm");
        Put(path, file);
        SDamage read;
        const Result r =
            c.bSingle ? ReadSingle(path, audio, nullptr, nullptr, &read) : ReadAll(path, nullptr, nullptr, &read);
        if (c.eFault == EFault::None) {
            EXPECT_EQ(r, Result::Ok);
            EXPECT_EQ(c.bSingle ? SingleImage(audio) : AllImage(), file);
            continue;
        }
        EXPECT_EQ(r, Result::Damaged);
        EXPECT_EQ(read.eFault, c.eFault);
        EXPECT_EQ(read.nProgram, c.nProgram);
        EXPECT_EQ(read.nChannel, c.nChannel);
        EXPECT_EQ(read.nBlock, c.nBlock);
        EXPECT_EQ(read.nOffset, c.nAt);
        EXPECT_EQ(AllImage(), tablesBefore);
        EXPECT_EQ(SingleImage(audio), singleBefore);
        // The memory form refuses it alike.
        EXPECT_EQ(c.bSingle ? ApplySingleImage(file, audio) : ApplyAllImage(file), Result::Damaged);
        EXPECT_EQ(AllImage(), tablesBefore);
        EXPECT_EQ(SingleImage(audio), singleBefore);
    }
}

// 1020 bytes of noise, as users gave restore: refused, and every program keeps its lock.
TEST_F(ProgramFilesTest, RandomBytesAreRefused) {
    Bytes noise(kAllSize);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    FillHandMadeTables();
    const Bytes before = AllImage();
    const std::string path = PathOf("noise.dat3qm");
    Put(path, noise);
    SDamage damage;
    EXPECT_EQ(ReadAll(path, nullptr, nullptr, &damage), Result::Damaged);
    EXPECT_FALSE(damage.Ok());
    EXPECT_EQ(AllImage(), before);
}

TEST_F(ProgramFilesTest, ExtensionIsAppendedUnlessItOccursAnywhere) {
    const struct {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/home/a/show", ".dia3qm", "/home/a/show.dia3qm"},
        {"/home/a/show.dia3qm", ".dia3qm", "/home/a/show.dia3qm"},
        {"/home/a/show.dia3qm.bak", ".dia3qm", "/home/a/show.dia3qm.bak"},   // anywhere, even in the middle
        {"/home/a.dat3qm/show", ".dat3qm", "/home/a.dat3qm/show"},
        {"/home/a/show.DAT3QM", ".dat3qm", "/home/a/show.DAT3QM.dat3qm"},     // case counts
        {"/home/a/show.dia3qm", ".dat3qm", "/home/a/show.dia3qm.dat3qm"},     // the other kind
        {"show.dat3q", ".dat3qm", "show.dat3q.dat3qm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(c.path, c.ext), c.expected) << c.path;
}

TEST_F(ProgramFilesTest, WritingFailsCleanlyAndReplacesWholeFiles) {
    FillHandMadeTables();
    // A folder that does not exist: nothing is created anywhere.
    EXPECT_EQ(WriteAll(PathOf("missing/all.dat3qm")), Result::CannotOpen);
    EXPECT_TRUE(Listing().empty());
    // A folder in the way of the target: refused, the folder left alone, no leftovers.
    fs::create_directory(m_Dir / "taken.dat3qm");
    EXPECT_EQ(WriteAll(PathOf("taken.dat3qm")), Result::NotAFile);
    EXPECT_EQ(Listing(), std::vector<std::string>{"taken.dat3qm"});
    EXPECT_TRUE(fs::is_directory(m_Dir / "taken.dat3qm"));
    // An existing longer file is replaced whole, without asking.
    const std::string path = PathOf("old.dia3qm");
    Put(path, Bytes(500, 0x77));
    CAudioData audio;
    ASSERT_EQ(WriteSingle(path, audio), Result::Ok);
    EXPECT_EQ(Slurp(path).size(), 54u);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"old.dia3qm", "taken.dat3qm"}));
    // Reading: a missing file cannot be opened, a folder is not a file.
    EXPECT_EQ(ReadAll(PathOf("nothing.dat3qm")), Result::CannotOpen);
    EXPECT_EQ(ReadSingle(PathOf("taken.dat3qm"), audio), Result::NotAFile);
}

// What may stand at the path the user chose, read and then written. A plain file, also behind
// a link, is read and replaced with its link and mode kept; anything else is refused before it
// is opened and left as it was. A call that blocks on the FIFO is released by the watchdog and
// fails the row. Rows about permissions need a user other than root, who passes every check.
TEST_F(ProgramFilesTest, EveryKindOfPathIsReadAndWrittenAsAFileOrRefused) {
    using UserFile::EKind;
    enum class Make {
        Regular,
        Link,
        DanglingLink,
        Fifo,
        Folder,
        ProcFile,
        Device,
        Socket,
        Short,
        Unreadable,
        LockedFolder,
        NewInLockedFolder
    };
    struct Case {
        const char* name;
        Make eMake;
        Result eRead;
        EKind eReadKind;
        int nReadErrno;
        Result eWrite;
        EKind eWriteKind;
        int nWriteErrno;
    };
    const Case cases[] = {
        {"regular file", Make::Regular, Result::Ok, EKind::Regular, 0, Result::Ok, EKind::Regular, 0},
        {"link to a file", Make::Link, Result::Ok, EKind::Regular, 0, Result::Ok, EKind::Regular, 0},
        // Writing through a link to nothing creates what it names, as a shell redirection does.
        {"dangling link", Make::DanglingLink, Result::CannotOpen, EKind::Regular, ENOENT, Result::Ok, EKind::Regular,
         0},
        {"FIFO", Make::Fifo, Result::NotAFile, EKind::Fifo, 0, Result::NotAFile, EKind::Fifo, 0},
        {"folder", Make::Folder, Result::NotAFile, EKind::Folder, 0, Result::NotAFile, EKind::Folder, 0},
        {"/proc file", Make::ProcFile, Result::NotAFile, EKind::SystemFile, 0, Result::NotAFile, EKind::SystemFile, 0},
        {"device", Make::Device, Result::NotAFile, EKind::Device, 0, Result::NotAFile, EKind::Device, 0},
        {"socket", Make::Socket, Result::NotAFile, EKind::Socket, 0, Result::NotAFile, EKind::Socket, 0},
        {"too short", Make::Short, Result::Damaged, EKind::Regular, 0, Result::Ok, EKind::Regular, 0},
        {"unreadable", Make::Unreadable, Result::CannotOpen, EKind::Regular, EACCES, Result::CannotOpen, EKind::Regular,
         EACCES},
        {"writable file, folder without create rights", Make::LockedFolder, Result::Ok, EKind::Regular, 0, Result::Ok,
         EKind::Regular, 0},
        {"new file, folder without create rights", Make::NewInLockedFolder, Result::CannotOpen, EKind::Regular, ENOENT,
         Result::CannotOpen, EKind::Regular, EACCES},
    };
    const bool bRoot = ::geteuid() == 0;
    CAudioData fileAudio;
    fileAudio.GetChannel(0).SetAfc(3);
    const Bytes inFile = SingleImage(fileAudio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (bRoot &&
            (c.eMake == Make::Unreadable || c.eMake == Make::LockedFolder || c.eMake == Make::NewInLockedFolder)) {
            std::printf("  (row \"%s\" skipped: root passes every permission check)\n", c.name);
            continue;
        }
        fs::remove_all(m_Dir);
        fs::create_directory(m_Dir);
        std::string path = PathOf("p.dia3qm");
        std::string target = path;   // what a write must change
        std::unique_ptr<CFifoWatchdog> fifo;
        switch (c.eMake) {
        case Make::Regular:
        case Make::Short:
        case Make::Unreadable:
            Put(path, c.eMake == Make::Short ? Bytes(inFile.begin(), inFile.end() - 1) : inFile);
            ::chmod(path.c_str(), c.eMake == Make::Unreadable ? 0 : 0640);
            break;
        case Make::Link:
        case Make::DanglingLink:
            target = PathOf("real.dia3qm");
            if (c.eMake == Make::Link) {
                Put(target, inFile);
                ::chmod(target.c_str(), 0640);
            }
            fs::create_symlink("real.dia3qm", path);
            break;
        case Make::Fifo:
            fifo = std::make_unique<CFifoWatchdog>(path);
            ASSERT_TRUE(fifo->Made());
            break;
        case Make::Folder: fs::create_directory(path); break;
        // The process's own status file: it has no write operation, so nothing can be written
        // to it whatever the code under test does (/proc cannot be made in a folder of ours).
        case Make::ProcFile: path = target = "/proc/self/status"; break;
        // Made here, never the machine's /dev/null: as root, a broken check would replace it.
        case Make::Device:
            if (const std::string why = TestNodes::MakeNullDevice(path); !why.empty()) {
                std::printf("  (row \"%s\" skipped: a device node cannot be made here: %s)\n", c.name, why.c_str());
                continue;
            }
            break;
        case Make::Socket: ASSERT_TRUE(TestNodes::MakeSocket(path)); break;
        case Make::LockedFolder:
        case Make::NewInLockedFolder:
            fs::create_directory(m_Dir / "locked");
            path = target = PathOf("locked/p.dia3qm");
            if (c.eMake == Make::LockedFolder) {
                Put(path, inFile);
                ::chmod(path.c_str(), 0640);
            }
            ::chmod((m_Dir / "locked").c_str(), 0555);
            break;
        }
        struct stat before {};
        const bool bExisted = ::stat(target.c_str(), &before) == 0;
        const auto typeBefore = fs::symlink_status(path).type();

        CAudioData audio;
        audio.GetChannel(1).SetAnr(7);
        const Bytes mine = SingleImage(audio);
        SProblem problem;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadSingle(path, audio, nullptr, &problem), c.eRead);
        EXPECT_EQ(problem.eKind, c.eReadKind);
        EXPECT_EQ(problem.nErrno, c.nReadErrno);
        EXPECT_EQ(SingleImage(audio), c.eRead == Result::Ok ? inFile : mine);

        problem = {};
        EXPECT_EQ(WriteSingle(path, audio, nullptr, &problem), c.eWrite);
        EXPECT_EQ(problem.eKind, c.eWriteKind);
        EXPECT_EQ(problem.nErrno, c.nWriteErrno);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        if (fifo) {
            EXPECT_FALSE(fifo->Fired()) << "blocked on the FIFO";
        }
        // The chosen path keeps its kind: a link stays a link, a FIFO a FIFO.
        EXPECT_EQ(fs::symlink_status(path).type(), typeBefore);
        if (c.eWrite == Result::Ok) {
            EXPECT_EQ(Slurp(target), SingleImage(audio));
            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            if (bExisted) {
                EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            }
        } else if (bExisted && S_ISREG(before.st_mode) && c.eMake != Make::ProcFile) {
            ::chmod(target.c_str(), 0600);
            EXPECT_EQ(Slurp(target), inFile);
        }
        // Nothing of its own left beside the file.
        for (const auto& e : fs::recursive_directory_iterator(m_Dir))
            EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
        ::chmod((m_Dir / "locked").c_str(), 0755);
    }
}

// The writer's last look: whatever was checked before, something other than a regular file that
// takes the target's place just before the rename (or before an in-place rewrite opens it) is
// left standing, and nothing of the writer's is left beside it. The seam swaps the target at that
// very moment, as another program could.
TEST_F(ProgramFilesTest, OnlyARegularFileIsEverReplaced) {
    using UserFile::EKind;
    enum class Swap { Removed, Fifo, Socket, Folder, Link, Device };
    struct Case {
        const char* name;
        Swap eSwap;
        Result eWrite;        // through the temporary file and the rename
        Result eInPlace;      // rewritten in place
        EKind eKind;          // what a refusal names
        fs::file_type type;   // what stands at the path afterwards when refused
    };
    const Case cases[] = {
        // Gone meanwhile: the rename creates it; an in-place rewrite has nothing to rewrite.
        {"removed", Swap::Removed, Result::Ok, Result::CannotOpen, EKind::Regular, fs::file_type::not_found},
        {"FIFO", Swap::Fifo, Result::NotAFile, Result::NotAFile, EKind::Fifo, fs::file_type::fifo},
        {"socket", Swap::Socket, Result::NotAFile, Result::NotAFile, EKind::Socket, fs::file_type::socket},
        {"folder", Swap::Folder, Result::NotAFile, Result::NotAFile, EKind::Folder, fs::file_type::directory},
        // A link now stands where the file was: neither it nor what it names is written.
        {"link", Swap::Link, Result::NotAFile, Result::NotAFile, EKind::Other, fs::file_type::symlink},
        {"device", Swap::Device, Result::NotAFile, Result::NotAFile, EKind::Device, fs::file_type::character},
    };
    const Bytes old(kSingleSize, 0x11);
    const Bytes fresh(kSingleSize, 0x22);
    for (const Case& c : cases) {
        for (const bool bInPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bInPlace ? ", in place" : ", rename"));
            fs::remove_all(m_Dir);
            fs::create_directory(m_Dir);
            const std::string path = PathOf("p.dia3qm");
            const std::string other = PathOf("other.bin");
            Put(path, old);
            Put(other, old);
            std::unique_ptr<CFifoWatchdog> fifo;
            std::string why;
            int nCalls = 0;
            UserFile::SetReplaceHookForTests([&](const std::string& target) {
                ++nCalls;
                ASSERT_EQ(target, path);
                fs::remove(target);
                switch (c.eSwap) {
                case Swap::Removed: break;
                case Swap::Fifo: fifo = std::make_unique<CFifoWatchdog>(target); break;
                case Swap::Socket: ASSERT_TRUE(TestNodes::MakeSocket(target)); break;
                case Swap::Folder: fs::create_directory(target); break;
                case Swap::Link: fs::create_symlink("other.bin", target); break;
                case Swap::Device: why = TestNodes::MakeNullDevice(target); break;
                }
            });
            SProblem problem;
            const Result eResult =
                bInPlace ? UserFile::RewriteInPlace(path, fresh, &problem) : UserFile::Write(path, fresh, &problem);
            UserFile::SetReplaceHookForTests({});
            if (!why.empty()) {
                std::printf("  (row \"%s\" skipped: a device node cannot be made here: %s)\n", c.name, why.c_str());
                break;
            }
            EXPECT_EQ(nCalls, 1);
            EXPECT_EQ(eResult, bInPlace ? c.eInPlace : c.eWrite);
            if (eResult == Result::NotAFile) {
                EXPECT_EQ(problem.eKind, c.eKind);
            }
            if (fifo) {
                EXPECT_FALSE(fifo->Fired()) << "blocked on the FIFO";
            }
            if (eResult == Result::Ok) {
                EXPECT_EQ(Slurp(path), fresh);
            } else {
                EXPECT_EQ(fs::symlink_status(path).type(), c.type);
            }
            EXPECT_EQ(Slurp(other), old);
            for (const auto& e : fs::recursive_directory_iterator(m_Dir))
                EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
        }
    }
}

// Where the folder refuses a temporary file the file is rewritten in place (same file, same
// mode). A write the system cuts short, here by a file-size limit standing in for a full disk,
// leaves the old content whole on either path.
TEST_F(ProgramFilesTest, AWriteCutShortLeavesTheOldContent) {
    const std::string path = PathOf("all.dat3qm");
    Put(path, Bytes(kSingleSize, 0x11));
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(UserFile::RewriteInPlace(path, Bytes(kAllSize, 0x22)), Result::Ok);
    EXPECT_EQ(Slurp(path), Bytes(kAllSize, 0x22));
    ASSERT_EQ(UserFile::RewriteInPlace(path, Bytes(kSingleSize, 0x33)), Result::Ok);
    EXPECT_EQ(Slurp(path), Bytes(kSingleSize, 0x33));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small = {512, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const bool bInPlace : {false, true}) {
        SCOPED_TRACE(bInPlace ? "in place" : "temporary file");
        SProblem problem;
        const Bytes big(kAllSize, 0x44);
        EXPECT_EQ(bInPlace ? UserFile::RewriteInPlace(path, big, &problem) : UserFile::Write(path, big, &problem),
                  Result::WriteFailed);
        EXPECT_EQ(problem.nErrno, EFBIG);
        EXPECT_EQ(Slurp(path), Bytes(kSingleSize, 0x33));
        EXPECT_EQ(Listing(), std::vector<std::string>{"all.dat3qm"});
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
}

// The engine's lock is taken when given: a writer holding it on another thread delays a read.
TEST_F(ProgramFilesTest, TablesAreTouchedUnderTheEngineLock) {
    CCommand command;
    const std::string path = PathOf("all.dat3qm");
    ASSERT_EQ(WriteAll(path, &command), Result::Ok);
    auto held = command.Lock();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        EXPECT_EQ(ReadAll(path, &command), Result::Ok);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    held.unlock();
    reader.join();
    EXPECT_TRUE(done.load());
}

}  // namespace
