/*
 * Gives the main window its object name, title and starting size.
 */
#include "shell/general.h"

namespace kelvora {

TFormGeneral::TFormGeneral(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FormGeneral");
    setWindowTitle("Norvalt Monitor");
    resize(900, 600);
}

}  // namespace kelvora
