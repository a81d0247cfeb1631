/*
 * Carries out the options that end the program before its window opens and turns their outcome
 * into an exit code: 0 for done, 1 for a failed command, 2 for an unknown option. RunCommandLine
 * picks the command, and the commands do their input and output through TCommandLineIo, so they
 * can run without a real terminal. Only the help text goes to the standard output; results and
 * errors of the code commands go to the error stream.
 */
#include "shell/commandline.h"

#include "shell/servicecode.h"

namespace kelvora {

namespace {

int SetServiceCodeCommand(const TCommandLineIo& io) {
    std::string first, second;
    // If the first read fails, the second prompt is not shown. Nothing is stored until both
    // entries have been read and match.
    if (!io.readSecretLine("Код доступа к сервисному режиму: ", first) ||
        !io.readSecretLine("Повторите код: ", second)) {
        io.err(QStringLiteral("Код не введён; ничего не изменено.\n"));
        return 1;
    }
    if (first != second) {
        io.err(QStringLiteral("Коды не совпадают; ничего не изменено.\n"));
        return 1;
    }
    QString error;
    if (!SetServiceCode(QString::fromStdString(first), &error)) {
        io.err(QStringLiteral("Код не сохранён: ") + error + QStringLiteral(".\n"));
        return 1;
    }
    io.err(QStringLiteral("Код доступа сохранён в ") + ServiceKeyPath() + QStringLiteral("\n"));
    return 0;
}

int ClearServiceCodeCommand(const TCommandLineIo& io) {
    if (!ClearServiceCode()) {
        io.err(QStringLiteral("Не удалось удалить код доступа (") + ServiceKeyPath() + QStringLiteral(").\n"));
        return 1;
    }
    io.err(QStringLiteral("Код доступа удалён: сервисный режим недоступен.\n"));
    return 0;
}

}  // namespace

QString CommandLineHelpText() {
    return QStringLiteral(
        "Использование: kelvora [параметр]\n"
        "Без параметров запускается программа.\n"
        "\n"
        "  -h, --help              показать этот текст и выйти\n"
        "  --set-service-code      задать код доступа к сервисному режиму (вводится дважды\n"
        "                          со стандартного ввода, на терминале без отображения) и выйти\n"
        "  --clear-service-code    удалить код доступа (сервисный режим станет недоступен) и выйти\n"
        "\n"
        "Папка программы (Settings.ini, Service.key, Logs) - папка исполняемого файла, если\n"
        "переменная окружения KELVORA_DIR не называет другую. Параметры Qt задаются с одним\n"
        "дефисом, например: kelvora -platform xcb\n");
}

std::optional<int> RunCommandLine(const QStringList& arguments, const TCommandLineIo& io) {
    // Index 0 is the program itself. The first option recognised decides and later ones are not
    // looked at: in "-platform xcb --help" the first two pass through and the third returns 0.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            io.out(CommandLineHelpText());
            return 0;
        }
        if (option == QLatin1String("--set-service-code")) return SetServiceCodeCommand(io);
        if (option == QLatin1String("--clear-service-code")) return ClearServiceCodeCommand(io);
        if (option.startsWith(QLatin1String("--"))) {
            io.err(QStringLiteral("Неизвестный параметр «") + option +
                   QStringLiteral("». Параметры программы: kelvora --help\n"));
            return 2;
        }
    }
    // No option claimed the run, so the caller goes on to start the program.
    return std::nullopt;
}

}  // namespace kelvora
