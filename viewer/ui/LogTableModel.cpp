/*
 * Serves a table model that keeps no rows. Each cell is fetched from the RowSupply on demand, and
 * only the last fetched row is cached, because the view asks for every column and role of one row
 * in turn. setRecords replaces the supply and drops the cache together inside a model reset.
 */
#include "viewer/ui/LogTableModel.h"

#include <QPainter>
#include <QPolygon>
#include <climits>

namespace tolvar::kelvo {
namespace {

const char* const kHeaders[kColumnCount] = {"日時", "ｵﾌﾞｼﾞｪｸﾄID", "ｾｯｼｮﾝID", "内容"};
constexpr int kContentColumn = 3;

}  // namespace

LogTableModel::LogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void LogTableModel::setRecords(std::shared_ptr<const LogRecords> records) {
    beginResetModel();
    records_ = std::move(records);
    // records_ is assigned first and holds ownership for as long as supply_ points at the records.
    supply_ = RowSupply(records_.get());
    // Dropped so that no row of the previous records is served.
    cachedRow_ = -1;
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The view counts rows in int; lines beyond that cannot be shown.
    return static_cast<int>(std::min<std::int64_t>(supply_.lastIndex() + 1, INT_MAX));
}

int LogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

const LogCells* LogTableModel::cellsOf(int row) const {
    // Example: to draw row 5 the view asks for four columns in two roles, and only the first of
    // those calls positions the supply. A refused answer leaves the cache as it was.
    if (row != cachedRow_) {
        supply_.setPosition(row);
        RowAnswer answer = supply_.answer(RowRequest::Position);
        if (answer.refused) return nullptr;
        cached_ = std::move(answer.cells);
        cachedRow_ = row;
    }
    return &cached_;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole)) return {};
    const LogCells* cells = cellsOf(index.row());
    if (!cells) return {};
    if (role == Qt::DecorationRole) {
        if (index.column() == kContentColumn && cells->marked) return markerPicture();
        return {};
    }
    // Unset text gives a null QVariant, drawn as an empty cell.
    const auto& text = cells->text[static_cast<std::size_t>(index.column())];
    return text ? QString::fromStdString(*text) : QVariant();
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromUtf8(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QPixmap LogTableModel::markerPicture() {
    // Drawn once, on first use: a grey pole with a red flag, 12 by 12 pixels.
    static const QPixmap picture = [] {
        QPixmap flag(12, 12);
        flag.fill(Qt::transparent);
        QPainter painter(&flag);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.2));
        painter.drawLine(QPointF(2.5, 1), QPointF(2.5, 11.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawPolygon(QPolygonF({QPointF(3, 1), QPointF(11, 4), QPointF(3, 7)}));
        return flag;
    }();
    return picture;
}

}  // namespace tolvar::kelvo
