// kuv-screenshot's command line, run as a process: options as every command
// line of the suite takes them, and a picture of the unit's history, in a
// folder of the test's own.
#include "TempDir.h"
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace kuv::test {
namespace {

const std::string kProgram = std::string(KUV_BIN_DIR) + "/kuv-screenshot";

class ScreenshotToolTest : public ::testing::Test {
protected:
    // Runs kuv-screenshot with `args` in the work folder; its exit code.
    int Run(const std::string& args) {
        const std::string command = "cd '" + work.Path() + "' && HOME='" + work.Path() +
                                    "' QT_QPA_PLATFORM=offscreen " + kProgram + " " + args + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        out = work.Read("out.txt");
        err = work.Read("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The files of the work folder other than the captured streams.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work.Path())) {
            const std::string name = e.path().filename().string();
            if (name != "out.txt" && name != "err.txt") names.push_back(name);
        }
        return names;
    }
    TTempDir work;
    std::string out, err;
};

TEST_F(ScreenshotToolTest, HelpGoesToStandardOutputAndRefusedLinesEndWithTwo) {
    EXPECT_EQ(Run("--help"), 0) << err;
    EXPECT_NE(out.find("--history"), std::string::npos) << out;
    EXPECT_NE(out.find("OUT"), std::string::npos) << out;
    EXPECT_TRUE(Files().empty()) << "no picture named after an option";

    const char* refused[] = {"--nosuch out.png", "", "out.png 7", "--editor --box out.png",
                             "--box out.png 0 prefix"};
    for (const char* args : refused) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_NE(err.find("--help"), std::string::npos) << args << ": " << err;
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(ScreenshotToolTest, DrawsTheHistoryView) {
    ASSERT_EQ(Run("--history history.png 2"), 0) << err << out;
    EXPECT_NE(out.find("history"), std::string::npos) << out;
    std::string png;
    ASSERT_TRUE(ReadWholeFile(work.File("history.png"), png));
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace kuv::test
