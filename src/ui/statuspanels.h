// A panel's status bar divided into text panels of fixed widths, left to
// right (the charger's sbChrgNet: five panels of width 100, panel 4 the
// command confirmation); the last panel reaches to the bar's right end, so
// its text is not cut at its width. A status bar without panels is one with
// none.
#pragma once

#include <vector>

#include <QStatusBar>

class QLabel;

namespace kelvora {

class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    // One panel per width; panel i is named <name>Panel<i>.
    TPanelStatusBar(const QString& name, const std::vector<int>& widths, QWidget* parent = nullptr);
    // count panels of the same width.
    TPanelStatusBar(const QString& name, int count, int width, QWidget* parent = nullptr);

    int PanelCount() const { return int(panels_.size()); }
    // A panel index outside the bar is ignored (an empty text is read).
    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;
    QLabel* Panel(int panel) const;

private:
    std::vector<QLabel*> panels_;
};

}  // namespace kelvora
