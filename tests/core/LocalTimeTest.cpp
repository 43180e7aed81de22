// Stored UTC times shown in local time: the zone and its summer time come
// from the environment, as a person's session sets them.
#include "common/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kuv::test {
namespace {

// The zone (TZ) and the locale (LC_ALL: none, so the plain form) of the
// session, put back afterwards.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [name, value, had] : saved_) {
            const char* v = std::getenv(name);
            had = v != nullptr;
            if (had) value = v;
        }
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        for (const auto& [name, value, had] : saved_) {
            if (had)
                setenv(name, value.c_str(), 1);
            else
                unsetenv(name);
        }
    }
    static void Zone(const char* tz) { setenv("TZ", tz, 1); }

private:
    struct TSaved {
        const char* name;
        std::string value;
        bool had;
    };
    TSaved saved_[2] = {{"TZ", {}, false}, {"LC_ALL", {}, false}};
};

TEST_F(LocalTimeTest, StoredUtcTimesShowInTheZoneOfTheSessionWithItsSummerTime) {
    struct Case {
        const char* tz;
        const char* utc;
        const char* shown;
    };
    const Case cases[] = {
        {"UTC0", "2026-12-16T12:43:21Z", "2026-12-16 12:43:21"},
        {"KUV-3", "2026-12-16T22:43:21Z", "2026-12-17 01:43:21"},  // three hours east, past midnight
        {"KUV+5", "2026-01-01T02:00:00Z", "2025-12-31 21:00:00"},  // west, back across the year
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-12-16T12:43:21Z", "2026-12-16 13:43:21"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01T12:00:00Z", "2026-07-01 14:00:00"},
    };
    for (const Case& c : cases) {
        Zone(c.tz);
        EXPECT_EQ(LocalTimeText(c.utc), c.shown) << c.tz << " " << c.utc;
    }
}

TEST_F(LocalTimeTest, TextsNotOfTheStoredFormShowAsTheyAre) {
    Zone("KUV-3");
    for (const char* text : {"", "2026-12-16 12:43:21", "2026-13-16T12:43:21Z", "2026-02-30T12:43:21Z",
                             "2026-12-16T24:00:00Z", "2026-12-16T12:43:21", "yesterday"})
        EXPECT_EQ(LocalTimeText(text), text);
    EXPECT_FALSE(ParseUtcTimeText("2026-12-16T12:43:2xZ"));
    EXPECT_TRUE(ParseUtcTimeText("2024-02-29T00:00:00Z"));
}

}  // namespace
}  // namespace kuv::test
