// The logging sheet ("Логгинг") of a device's settings page: the group
// "Разрешение логгинга" with one check box per channel of the device's CSV
// log (bit k of the logging mask: box k), and the group "Файл логгинга"
// with the log-size limit (`cbLoggingFileSizeLim`: "Без ограничений",
// "1000" ... "16000").
//
// The sheet shows the panel's edited logging options (Show) and reports
// every change the user makes with the whole edited pair (Edited); the
// panel keeps the pair and makes it active when the settings are sent. A
// limit the list does not offer (written into Settings.ini by hand) shows
// as "8000" and stays the edited limit until the user picks an item.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;

namespace kelvora {

// A channel's check box: object name and caption.
struct TLogBoxDef {
    const char* name;
    const char* caption;
};

class TLoggingSheet : public QWidget {
    Q_OBJECT
public:
    // boxes: the channels in bit order; columns: the columns of check boxes.
    TLoggingSheet(std::span<const TLogBoxDef> boxes, int columns, QWidget* parent = nullptr);

    // Shows an edited mask and limit (no change is reported).
    void Show(uint32_t mask, uint32_t limit);
    uint32_t Mask() const { return mask_; }
    uint32_t Limit() const { return limit_; }

    QCheckBox* Box(int channel) const { return boxes_[size_t(channel)]; }
    QComboBox* LimitBox() const { return limitBox_; }

signals:
    // A box was clicked or a limit chosen: the edited pair after the change.
    void Edited(uint32_t mask, uint32_t limit);

private:
    void ShowBoxes();
    void BoxClick(int channel);
    void LimitChange(int index);

    std::vector<QCheckBox*> boxes_;
    QComboBox* limitBox_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t limit_ = 0;
};

}  // namespace kelvora
