// The command-line options: the help text, the service access code set and
// removed, an unknown option refused; every text in Russian.
#include <deque>
#include <string>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/commandline.h"
#include "shell/servicecode.h"
#include "testutil.h"

namespace kelvora {
namespace {

// The options' input and output, kept for the test.
struct TConsole {
    // Typed lines, taken from the front; once it is empty, reading fails as at the end of input.
    std::deque<std::string> input;
    QStringList prompts;
    QString out;
    QString err;
    // The callbacks hold this object's address, so the console must stay in place and outlive the
    // returned record.
    TCommandLineIo Io() {
        TCommandLineIo io;
        // The prompt is noted before the input is looked at, so a prompt that gets no answer is
        // kept too.
        io.readSecretLine = [this](const char* prompt, std::string& line) {
            prompts << QString::fromUtf8(prompt);
            if (input.empty()) return false;
            line = input.front();
            input.pop_front();
            return true;
        };
        io.out = [this](const QString& text) { out += text; };
        io.err = [this](const QString& text) { err += text; };
        return io;
    }
};

// Puts the program's name in front, as in a real argument list. The result is the exit code, or
// nullopt when the program is to start.
std::optional<int> RunOptions(TConsole& console, std::initializer_list<const char*> options) {
    QStringList arguments{QStringLiteral("kelvora")};
    for (const char* option : options) arguments << QString::fromUtf8(option);
    return RunCommandLine(arguments, console.Io());
}

// Lines that are Latin letters only would be a second language.
bool Russian(const QString& text) {
    // One letter from U+0400 to U+04FF is enough for a line, so "Использование: kelvora" passes
    // and "Usage: kelvora" fails. Blank lines and lines that begin with a dash, such as an
    // option's, are let through.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool cyrillic = false;
        for (QChar c : line) cyrillic = cyrillic || (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
        if (!cyrillic && line.trimmed().size() > 0 && !line.trimmed().startsWith(QLatin1Char('-'))) return false;
    }
    return true;
}

TEST(CommandLine, HelpListsTheOptionsAndEnds) {
    for (const char* option : {"--help", "-h"}) {
        TConsole console;
        EXPECT_EQ(RunOptions(console, {option}), 0) << option;
        EXPECT_TRUE(console.err.isEmpty());
        for (const char* listed : {"--help", "--set-service-code", "--clear-service-code", "KELVORA_DIR"})
            EXPECT_TRUE(console.out.contains(QString::fromUtf8(listed))) << listed;
        EXPECT_TRUE(console.out.startsWith(QStringLiteral("Использование: kelvora [параметр]\n")));
        EXPECT_TRUE(Russian(console.out)) << console.out.toStdString();
    }
}

TEST(CommandLine, NoOptionOrQtsOwnStartTheProgram) {
    TConsole console;
    EXPECT_EQ(RunOptions(console, {}), std::nullopt);
    // The value after -platform has no dash and must not be refused either.
    EXPECT_EQ(RunOptions(console, {"-platform", "offscreen"}), std::nullopt);
    EXPECT_TRUE(console.out.isEmpty());
    EXPECT_TRUE(console.err.isEmpty());
}

TEST(CommandLine, AnUnknownOptionIsRefusedWithAPointerToHelp) {
    TConsole console;
    // Exit code 2 tells a wrong option from a failed one, which ends with 1 below.
    EXPECT_EQ(RunOptions(console, {"--hlep"}), 2);
    EXPECT_EQ(console.err, QStringLiteral("Неизвестный параметр «--hlep». Параметры программы: kelvora --help\n"));
}

TEST(CommandLine, ServiceCodeIsSetTwiceTypedAndRemoved) {
    QTemporaryDir dir;
    // Makes the temporary folder the program folder for the whole test. The blocks share its
    // Service.key and depend on their order: three refused attempts, then the code is saved, then
    // removed.
    test::EnvGuard env(dir.path());
    const QString key = dir.filePath(QStringLiteral("Service.key"));
    {
        TConsole console;
        console.input = {"Kelvora-1", "Kelvora-2"};
        EXPECT_EQ(RunOptions(console, {"--set-service-code"}), 1);
        EXPECT_EQ(console.prompts, (QStringList{"Код доступа к сервисному режиму: ", "Повторите код: "}));
        EXPECT_EQ(console.err, QStringLiteral("Коды не совпадают; ничего не изменено.\n"));
        EXPECT_FALSE(QFile::exists(key));
    }
    {
        TConsole console;
        // Only the first prompt gets an answer; the failed second read ends the option before any
        // comparison.
        console.input = {"Kelvora-1"};
        EXPECT_EQ(RunOptions(console, {"--set-service-code"}), 1);
        EXPECT_EQ(console.err, QStringLiteral("Код не введён; ничего не изменено.\n"));
    }
    {
        TConsole console;
        // Two empty lines match each other, so the refusal comes from the saving step, whose
        // reason follows the colon.
        console.input = {"", ""};
        EXPECT_EQ(RunOptions(console, {"--set-service-code"}), 1);
        EXPECT_EQ(console.err, QStringLiteral("Код не сохранён: Код доступа не может быть пустым.\n"));
    }
    {
        TConsole console;
        console.input = {"Kelvora-1", "Kelvora-1"};
        EXPECT_EQ(RunOptions(console, {"--set-service-code"}), 0);
        EXPECT_EQ(console.err, QStringLiteral("Код доступа сохранён в ") + key + QStringLiteral("\n"));
        // Typed as Kelvora-1 and checked as kelvora-1: letter case does not count.
        EXPECT_TRUE(CheckServiceCode(QStringLiteral("kelvora-1"), key));
    }
    {
        TConsole console;
        // No input is queued: removing the code succeeds without typing the old one.
        EXPECT_EQ(RunOptions(console, {"--clear-service-code"}), 0);
        EXPECT_EQ(console.err, QStringLiteral("Код доступа удалён: сервисный режим недоступен.\n"));
        EXPECT_FALSE(ServiceCodeConfigured(key));
    }
}

}  // namespace
}  // namespace kelvora
