// The program folder: the executable's folder unless KELVORA_DIR names another.
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include "platform/programfolder.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::EnvGuard;

TEST(ProgramFolder, IsTheExecutablesFolderWithoutOverride) {
    EnvGuard env(nullptr);
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(ProgramFilePath("Settings.ini"), QCoreApplication::applicationDirPath() + "/Settings.ini");
}

TEST(ProgramFolder, EnvironmentNamesAnother) {
    {
        // The trailing slash is dropped from the folder, so the joined path gets one slash before
        // Service.key, not two. The test itself creates no such folder.
        EnvGuard env("/tmp/kelvora-x/");
        EXPECT_EQ(ProgramFolder(), QStringLiteral("/tmp/kelvora-x"));
        EXPECT_EQ(ProgramFilePath("Service.key"), QStringLiteral("/tmp/kelvora-x/Service.key"));
    }
    {
        // A relative value is resolved against the process's current folder, not the executable's:
        // started in /a, it gives /a/rel/dir.
        EnvGuard env("rel/dir");
        EXPECT_EQ(ProgramFolder(), QDir::current().absoluteFilePath("rel/dir"));
    }
    {
        EnvGuard env("");   // empty counts as not set
        EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    }
}

}  // namespace
}  // namespace kelvora
