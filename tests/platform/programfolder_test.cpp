// The program folder: the executable's folder unless KELVORA_DIR names another.
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include "platform/programfolder.h"

namespace kelvora {
namespace {

// Sets or removes KELVORA_DIR for one test and restores it afterwards.
class EnvGuard {
public:
    explicit EnvGuard(const char* value) : had_(qEnvironmentVariableIsSet("KELVORA_DIR")),
                                           old_(qgetenv("KELVORA_DIR")) {
        if (value) qputenv("KELVORA_DIR", value);
        else qunsetenv("KELVORA_DIR");
    }
    ~EnvGuard() {
        if (had_) qputenv("KELVORA_DIR", old_);
        else qunsetenv("KELVORA_DIR");
    }

private:
    bool had_;
    QByteArray old_;
};

TEST(ProgramFolder, IsTheExecutablesFolderWithoutOverride) {
    EnvGuard env(nullptr);
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(ProgramFilePath("Settings.ini"), QCoreApplication::applicationDirPath() + "/Settings.ini");
}

TEST(ProgramFolder, EnvironmentNamesAnother) {
    {
        EnvGuard env("/tmp/kelvora-x/");
        EXPECT_EQ(ProgramFolder(), QStringLiteral("/tmp/kelvora-x"));
        EXPECT_EQ(ProgramFilePath("Service.key"), QStringLiteral("/tmp/kelvora-x/Service.key"));
    }
    {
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
