// The folders the programs ask Windows for: the shell's documents folder
// and the running program's own folder.
#include "common/FileUtil.h"
#include "common/platform/Folders.h"

#include <gtest/gtest.h>

using namespace kuv;

TEST(Folders, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(FileExists(folder + "win_FoldersTest.exe")) << folder;
}

TEST(Folders, DocumentsFolderIsAnExistingFolderWithoutTrailingSeparator) {
    const auto documents = platform::DocumentsFolder();
    ASSERT_TRUE(documents.has_value());
    ASSERT_GE(documents->size(), 3u);
    EXPECT_EQ(documents->substr(1, 2), ":\\") << *documents;
    EXPECT_NE(documents->back(), '\\');
    EXPECT_TRUE(DirectoryExists(*documents)) << *documents;
    // The data folder beside it can be made, as the data module makes it.
    const std::string data = JoinPath(*documents, "KUV-Plus-test");
    EXPECT_TRUE(ForceDirectories(data));
    EXPECT_TRUE(DirectoryExists(data));
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(data), ec);
}
