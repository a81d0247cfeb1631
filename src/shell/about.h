// The program's about dialog: version block with the about text, the version
// history and a button that writes an e-mail to the maker.
#pragma once

#include <QDialog>

#include "shell/aboutinfo.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(const TMakerContacts& contacts, QWidget* parent = nullptr);

private:
    void btnContactUsClick();

    TMakerContacts contacts_;

    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPlainTextEdit* memoAbout = nullptr;
    QPlainTextEdit* memoVersionInfo = nullptr;
    QPushButton* btnContactUs = nullptr;
    QPushButton* btnOK = nullptr;
};

}  // namespace kelvora
