/*
 * Builds a page, takes its CShellFileInfo and checks that icon indices are shared by every file of
 * one kind, decided by extension or by the folder flag, that the list returned by
 * GetSystemImageList is the same object as Icons(), and what type names come back for known and
 * unknown extensions.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ui/UiTestSupport.h"
#include "ui/app/CShellFileInfo.h"
#include "ui/pages/Cpage.h"

namespace {

TEST(CShellFileInfo, OneIconPerKindOfFileAndTheDesktopsTypeNames) {
    ResetWindowState();
    auto host = std::make_unique<Cpage>();
    CShellFileInfo* shell = host->SystemImages();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->GetSystemImageList(), &shell->Icons());
    const int jpeg = shell->GetShellIconIndex("IMG_0001.JPG", false);
    EXPECT_EQ(shell->GetShellIconIndex("holiday.jpg", false), jpeg) << "the name need not exist; case does not matter";
    const int folder = shell->GetShellIconIndex("Photos", true);
    const int png = shell->GetShellIconIndex("a.png", false);
    EXPECT_NE(folder, jpeg);
    EXPECT_NE(png, jpeg);
    EXPECT_EQ(shell->GetShellIconIndex("DCIM", true), folder);
    // Three kinds were looked up (JPEG, folder, PNG), some more than once, and the list holds
    // exactly three icons, so a repeated kind adds no entry.
    EXPECT_EQ(shell->Icons().size(), 3u);
    for (const QIcon& icon : shell->Icons()) EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(shell->GetShellTypeName("x.jpg"), "JPEG image");
    EXPECT_EQ(shell->GetShellTypeName("x.png"), "PNG image");
    EXPECT_FALSE(shell->GetShellTypeName("x.unknownext").empty());
}

}  // namespace
