// The room-control strings: one record rebuilt step by step as the generator's controls change,
// so each row starts from what the rows above left behind.

#include <optional>

#include "protocol/centralcommand.h"
#include "testsupport.h"

namespace {

// Runs a list of control settings through one CCentralCommand and compares the hex text it returns
// with literals. The write and read texts carry the same levels and differ in byte 5, counted from
// 0, and in the last byte, which is the XOR of bytes 3 to 11: 01, CD, 02 and 01 give CF for the
// first write text, and 01 in place of 02 gives CC for the read text.
struct LevelsStep {
    int nDeviceId, nChannel, nAfc, nAnr, nAeq;
    const char* write;
    const char* read;
};
// Byte 6 is 02 for Load and 01 for Save, so the channel has no place here. The program number
// takes byte 7, where a level string has AFC, while ANR and AEQ stay in bytes 8 and 9.
struct ProgramStep {
    int nDeviceId;
    bool bLoad;
    int nProgram;
    const char* text;
};
struct Step {
    const char* name;
    std::optional<LevelsStep> levels;     // BuildWriteReadStrings first, when given
    std::optional<ProgramStep> program;   // then BuildProgramString
};

TEST(CentralCommandTest, StringsFollowTheControls) {
    const Step steps[] = {
        {"as the generator opens",
         LevelsStep{1, 1, 0, 0, 0, "6A 6A 6A 01 CD 02 01 00 00 00 00 00 CF", "6A 6A 6A 01 CD 01 01 00 00 00 00 00 CC"},
         ProgramStep{1, true, 1, "6A 6A 6A 01 CD 03 02 01 00 00 00 00 CC"}},
        {"device 5, CH2, AFC 3, ANR 10, AEQ 4",
         LevelsStep{5, 2, 3, 10, 4, "6A 6A 6A 05 CD 02 02 03 0A 04 00 00 C5", "6A 6A 6A 05 CD 01 02 03 0A 04 00 00 C6"},
         std::nullopt},
        {"then Save and program 12", std::nullopt, ProgramStep{5, false, 12, "6A 6A 6A 05 CD 03 01 0C 0A 04 00 00 C8"}},
        {"device 7 while Save is checked: byte 6 stays 01 on CH2",
         LevelsStep{7, 2, 3, 10, 4, "6A 6A 6A 07 CD 02 02 03 0A 04 00 00 C7", "6A 6A 6A 07 CD 01 02 03 0A 04 00 00 C4"},
         ProgramStep{7, false, 12, "6A 6A 6A 07 CD 03 01 0C 0A 04 00 00 CA"}},
        {"ANR 15 alone",
         LevelsStep{7, 2, 3, 15, 4, "6A 6A 6A 07 CD 02 02 03 0F 04 00 00 C2", "6A 6A 6A 07 CD 01 02 03 0F 04 00 00 C1"},
         std::nullopt},
        {"Load: the program string takes the ANR of the last level rebuild", std::nullopt,
         ProgramStep{7, true, 12, "6A 6A 6A 07 CD 03 02 0C 0F 04 00 00 CC"}},
        {"values outside their ranges are limited, never wrapped",
         LevelsStep{300, 0, 9, -1, 7, "6A 6A 6A FA CD 02 01 05 00 05 00 00 34",
                    "6A 6A 6A FA CD 01 01 05 00 05 00 00 37"},
         ProgramStep{0, false, 31, "6A 6A 6A 01 CD 03 01 1E 00 05 00 00 D5"}},
        {"program 30, the last there is", std::nullopt,
         ProgramStep{1, true, 30, "6A 6A 6A 01 CD 03 02 1E 00 05 00 00 D6"}},
        {"program 0 does not exist: limited to 1, never a 00 byte", std::nullopt,
         ProgramStep{1, true, 0, "6A 6A 6A 01 CD 03 02 01 00 05 00 00 C9"}},
        {"nor does a negative one", std::nullopt, ProgramStep{1, false, -1, "6A 6A 6A 01 CD 03 01 01 00 05 00 00 CA"}},
    };

    CCentralCommand cmd;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Levels go first because the program string picks up their ANR and AEQ: in the
        // out-of-range row it must show 00 05, not the 0F 04 of the row before.
        if (s.levels) {
            const LevelsStep& l = *s.levels;
            // Preset text shows that both outputs are replaced, not appended to.
            std::string strWrite = "stale", strRead = "stale";
            cmd.BuildWriteReadStrings(l.nDeviceId, l.nChannel, l.nAfc, l.nAnr, l.nAeq, strWrite, strRead);
            EXPECT_EQ(strWrite, l.write);
            EXPECT_EQ(strRead, l.read);
        }
        if (s.program) {
            const ProgramStep& p = *s.program;
            const std::string text = cmd.BuildProgramString(p.nDeviceId, p.bLoad, p.nProgram);
            EXPECT_EQ(text, p.text);
            // 13 bytes of two digits with 12 spaces between them make 38 characters.
            EXPECT_EQ(text.size(), 38u);
            // The record must hold the same bytes as the returned text, checksum included.
            EXPECT_EQ(CCentralCommand::ToText(cmd.GetBytes().data(), CENTRAL_COMMAND_SIZE), text);
        }
    }
}

}   // namespace
