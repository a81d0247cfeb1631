// The local time zone read once: an unset TZ names the system's zone file,
// which gives the same local time; a zone the user set is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <QDateTime>

#include "platform/localzone.h"

namespace kelvora {
namespace {

// TZ as it was, put back at the end of the test.
struct TZoneGuard {
    std::optional<std::string> saved;
    TZoneGuard() {
        if (const char* tz = std::getenv("TZ")) saved = tz;
    }
    ~TZoneGuard() {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
};

// The offset from UTC of local time at an instant in winter and in summer.
std::pair<long, long> Offsets() {
    std::pair<long, long> out;
    for (const time_t t : {time_t(1767225600), time_t(1783036800)}) {   // 2026-01-01, 2026-07-03 UTC
        tm local{};
        ::localtime_r(&t, &local);
        (t == 1767225600 ? out.first : out.second) = local.tm_gmtoff;
    }
    return out;
}

TEST(LocalZone, AnUnsetZoneBecomesTheSystemsFileWithTheSameLocalTime) {
    TZoneGuard guard;
    ::unsetenv("TZ");
    ::tzset();
    const auto system = Offsets();
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1783036800000LL);
    const QString shown = instant.toString(QStringLiteral("yyyy-MM-dd hh:mm"));

    PinLocalTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(Offsets(), system);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(1783036800000LL).toString(QStringLiteral("yyyy-MM-dd hh:mm")), shown);
}

TEST(LocalZone, AZoneTheUserSetIsKept) {
    TZoneGuard guard;
    ::setenv("TZ", "UTC-5", 1);
    ::tzset();
    PinLocalTimeZone();
    EXPECT_STREQ(std::getenv("TZ"), "UTC-5");
    EXPECT_EQ(Offsets(), (std::pair<long, long>{5 * 3600, 5 * 3600}));
}

}  // namespace
}  // namespace kelvora
