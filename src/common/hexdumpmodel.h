// The hex view of a firmware image as a list model: one row per dump line
// (HexDumpLine), formatted only when a view asks for it, so an image of
// eight megabytes costs no more than its bytes, whatever its half million
// lines.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>

namespace kelvora {

class THexDumpModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Shows image (shared, not copied); an empty one shows no lines.
    void SetImage(const QByteArray& image);
    const QByteArray& Image() const { return image_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QByteArray image_;
    bool shown_ = false;
};

}  // namespace kelvora
