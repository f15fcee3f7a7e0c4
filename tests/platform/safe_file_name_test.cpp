// The one file-name rule: what is replaced, the ends of a name, Windows'
// device names, the length cut, and what is kept.
#include "platform/safe_file_name.h"

#include <gtest/gtest.h>

namespace tallyleaf::platform {
namespace {

TEST(SafeFileNameTest, ReplacesWhatNoFileNameMayHold) {
    const std::pair<const char*, const char*> cases[] = {
        {"SMITH01", "SMITH01"},
        {"O'BRIEN01", "O'BRIEN01"},
        {"Zoë Łukasz 山田", "Zoë Łukasz 山田"},
        {"a.b c", "a.b c"},
        {"a/b\\c", "a_b_c"},
        {"tab\there bell\x07 del\x7f", "tab_here bell_ del_"},
        {"<a>:\"b\"|c?d*", "_a___b__c_d_"},
        {".profile", "_profile"},
        {"..", "__"},
        {"...x", "___x"},
        {"x.", "x_"},
        {"x. . ", "x____"},
        {"", "_"},
        {"CON", "CON_"},
        {"nul.pdf", "nul_.pdf"},
        {"Com7", "Com7_"},
        {"lpt1.x.y", "lpt1_.x.y"},
        {"CON .txt", "CON _.txt"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"ACON", "ACON"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(SafeFileName(text), name) << text;
}

TEST(SafeFileNameTest, CutsLongTextsOutsideAUtf8Sequence) {
    EXPECT_EQ(SafeFileName(std::string(199, 'a') + "é" + "tail"), std::string(199, 'a'));
    EXPECT_EQ(SafeFileName(std::string(300, 'b')), std::string(kMaxSafeFileNameBytes, 'b'));
    // A cut that leaves a dot or a blank at the end still ends safely.
    EXPECT_EQ(SafeFileName(std::string(199, 'c') + ". more"), std::string(199, 'c') + "_");
}

}  // namespace
}  // namespace tallyleaf::platform
