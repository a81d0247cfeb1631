// The main window.
#pragma once

#include <QMainWindow>

namespace kelvora {

class TFormGeneral : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormGeneral(QWidget* parent = nullptr);
};

}  // namespace kelvora
