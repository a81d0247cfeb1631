// Crash-safe rewrite: every failing step leaves the old file whole and no
// temporary file behind; failures are retried a bounded number of times.
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;
using test::Entries;
using test::HookGuard;

// A step to fail and the label of its case; both `PrintTo` and the suite's name generator read the
// label.
struct StepCase {
    const char* name;
    TFileStep step;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `StepCase`; without it a failing case would print its parameter as raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class AtomicFailure : public ::testing::TestWithParam<StepCase> {};

TEST_P(AtomicFailure, OldFileStaysWholeAndNoTemporaryRemains) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    const QByteArray oldContent(5000, 'o');
    WriteRaw(path, oldContent);

    // Create is counted before the hook decides, so an attempt that fails at Create itself is
    // counted too.
    int calls = 0;
    // A hook that returns true makes that step fail. It does so on each attempt, so retrying
    // cannot help here.
    HookGuard guard([&](TFileStep s) {
        if (s == TFileStep::Create) ++calls;
        return s == GetParam().step;
    });
    QString error;
    EXPECT_FALSE(AtomicWriteFile(path, QByteArray(8000, 'n'), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(calls, kFileWriteAttempts) << "every attempt is made, and no more";
    // Old and new content differ in both letter and length (5000 'o', 8000 'n'), so a mixed, cut
    // or replaced file would show.
    EXPECT_EQ(ReadAll(path), oldContent);
    EXPECT_EQ(Entries(dir.path()), QStringList{"Settings.ini"});
}

// The labels become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Steps, AtomicFailure,
                         ::testing::Values(StepCase{"Create", TFileStep::Create},
                                           StepCase{"WriteMidway", TFileStep::Write},
                                           StepCase{"Sync", TFileStep::Sync},
                                           StepCase{"Rename", TFileStep::Rename}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicWrite, ReplacesContentKeepsModeAndLeavesOnlyTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteRaw(path, QByteArray(100, 'x'));
    // The mode is set explicitly, so the check below does not rest on the umask the test runs
    // under.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    ASSERT_TRUE(AtomicWriteFile(path, "new"));
    EXPECT_EQ(ReadAll(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"a.ini"});

    // A new file, and an empty content.
    ASSERT_TRUE(AtomicWriteFile(dir.filePath("b.ini"), QByteArray()));
    EXPECT_EQ(ReadAll(dir.filePath("b.ini")), QByteArray());
}

TEST(AtomicWrite, RetriesAfterATransientFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteRaw(path, "old");
    int renames = 0;
    // The counter moves at Rename steps alone, because && stops early for the others. The first
    // rename gives 1 and fails, the second gives 2 and passes, hence the 2 expected below.
    HookGuard guard([&](TFileStep s) { return s == TFileStep::Rename && ++renames == 1; });
    EXPECT_TRUE(AtomicWriteFile(path, "new"));
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(Entries(dir.path()), QStringList{"a.ini"});
}

// No hook is set here: both failures come from the file system itself.
TEST(AtomicWrite, PermanentFailuresAreReportedAtOnce) {
    QTemporaryDir dir;
    QString error;
    // The folder does not exist.
    EXPECT_FALSE(AtomicWriteFile(dir.filePath("none/a.ini"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The name is a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    EXPECT_FALSE(AtomicWriteFile(dir.filePath("sub"), "x"));
    EXPECT_TRUE(QFileInfo(dir.filePath("sub")).isDir());
}

TEST(AtomicWrite, NoReplaceRefusesAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteRaw(path, "old");
    // The fourth argument asks for the refusal. The same flag with a free name succeeds below, so
    // it bars replacing a file, not creating one.
    EXPECT_FALSE(AtomicWriteFile(path, "new", nullptr, true));
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_TRUE(AtomicWriteFile(dir.filePath("b.ini"), "new", nullptr, true));
    EXPECT_EQ(ReadAll(dir.filePath("b.ini")), "new");
}

TEST(AtomicWrite, FollowsASymbolicLink) {
    QTemporaryDir dir;
    const QString target = dir.filePath("real.ini");
    const QString link = dir.filePath("link.ini");
    WriteRaw(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(AtomicWriteFile(link, "new"));
    // A rename over the link's own path would leave a plain file here and "old" in the target, so
    // both ends are checked.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "new");
}

TEST(AtomicWrite, ReadOnlyFolderFailsAndKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteRaw(path, "old");
    // Mode 0555 bars creating or renaming entries in the folder, while the file's own mode is
    // unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    QString error;
    // EXPECT rather than ASSERT: the test must go on to restore the folder's mode, or the
    // temporary folder could not be removed.
    EXPECT_FALSE(AtomicWriteFile(path, "new", &error));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), "old");
}

TEST(WriteAllAt, WritesInPlaceAndGivesUpAfterTheBound) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    WriteRaw(path, "0123456789");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Two bytes at offset 4: "45" becomes "ab" and the length stays 10.
    EXPECT_TRUE(WriteAllAt(fd, "ab", 2, 4));
    {
        int calls = 0;
        // The count is above 0 after each increment, so this both counts the Write steps and fails
        // them all.
        HookGuard guard([&](TFileStep s) { return s == TFileStep::Write && ++calls > 0; });
        QString error;
        EXPECT_FALSE(WriteAllAt(fd, "zz", 2, 0, &error));
        EXPECT_EQ(calls, kFileWriteAttempts);
        EXPECT_FALSE(error.isEmpty());
    }
    ::close(fd);
    // Also shows that the failed call wrote nothing: "zz" at offset 0 would have replaced "01".
    EXPECT_EQ(ReadAll(path), "0123ab6789");
}

TEST(ReadWholeFile, RefusesLargerFilesAndMissingOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("k");
    WriteRaw(path, QByteArray(100, 'k'));
    QByteArray out = "untouched";
    // The limit is inclusive: 100 bytes are refused at 99 and read at 100. A refusal leaves the
    // output as it was.
    EXPECT_FALSE(ReadWholeFile(path, out, 99));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(ReadWholeFile(path, out, 100));
    EXPECT_EQ(out.size(), 100);
    EXPECT_FALSE(ReadWholeFile(dir.filePath("none"), out, 100));
}

}  // namespace
}  // namespace kelvora
