#include <QApplication>

#include "shell/general.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Norvalt Monitor");
    kelvora::TFormGeneral form;
    form.show();
    return app.exec();
}
