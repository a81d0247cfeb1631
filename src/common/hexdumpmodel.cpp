/*
 * Serves an image's dump lines to a view on demand, and resets the model whenever SetImage swaps
 * the image.
 */
#include "common/hexdumpmodel.h"

#include "common/firmwareimage.h"

namespace kelvora {

void THexDumpModel::SetImage(const QByteArray& image) {
    beginResetModel();
    image_ = image;
    // HexDumpLineCount(0) is 1, so without this flag an empty image would show one row.
    shown_ = !image.isEmpty();
    endResetModel();
}

int THexDumpModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !shown_) return 0;
    return HexDumpLineCount(image_.size());
}

QVariant THexDumpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0 || !shown_) return QVariant();
    if (role != Qt::DisplayRole) return QVariant();
    return HexDumpLine(image_, index.row());
}

}  // namespace kelvora
