// Two programs storing snapshots of one unit at the same moment: real
// processes (this test forked twice), each with its own history object,
// started together and choosing the same file names.
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/KuvData/KuvSerialData.h"
#include "TempDir.h"
#include "common/IniText.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace kuv::test {
namespace {

constexpr int kEach = 20;

std::string Config(int n) {
    TIniText text;
    text.WriteString("Default", "PAR37R00", TKuvSerialData::EncodeValues(&n, 1));
    text.WriteString("Default", "PAR2DR00", "004B_0075_0076");
    return text.ToText();
}

TEST(UnitHistoryProcesses, TwoProgramsStoringAtOnceBothEndUpInTheIndex) {
    TTempDir data;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // The child: waits for the start, then stores its snapshots,
            // all stamped with the same second as the other's.
            close(start[1]);
            char go;
            if (read(start[0], &go, 1) != 0) _exit(3);
            TUnitHistory history(data.Path(), 100);
            const auto time = std::chrono::sys_days(std::chrono::year(2026) / 12 / 16);
            int failed = 0;
            for (int n = 0; n < kEach; ++n)
                if (history.Store("0000 0000000001", kEventRead, "2.5", "P" + std::to_string(p),
                                  Config(1000 * (p + 1) + n), time)
                        .Outcome != TUnitHistory::TOutcome::Stored)
                    ++failed;
            _exit(failed == 0 ? 0 : 1);
        }
    }
    close(start[0]);
    close(start[1]);  // both children start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store failed";
    }

    const TUnitHistory history(data.Path());
    std::string warning;
    const std::vector<TSnapshotInfo> list = history.Snapshots("0000_0000000001", warning);
    EXPECT_EQ(warning, "") << "the index matches the files";
    EXPECT_EQ(list.size(), size_t(2 * kEach));
    std::set<std::string> texts, files;
    for (const TSnapshotInfo& s : list) {
        files.insert(s.File);
        texts.insert(history.Text("0000_0000000001", s.File));
    }
    EXPECT_EQ(files.size(), size_t(2 * kEach)) << "every snapshot has a file of its own";
    std::set<std::string> expected;
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < kEach; ++n) expected.insert(Config(1000 * (p + 1) + n));
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace kuv::test
