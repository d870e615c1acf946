#include "viewer/ui/frmLogView.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "viewer/ui/LogTableModel.h"

namespace tolvar::kelvo {
namespace {

constexpr double kTwipsPerPixel = 15;
constexpr int kColumnTwips[kColumnCount] = {1800, 1500, 1500, 4000};

}  // namespace

frmLogView::frmLogView(QWidget* parent)
    : QWidget(parent, Qt::Window), DataTable1(new QTableView(this)), model_(new LogTableModel(this)) {
    setObjectName(QStringLiteral("frmLogView"));
    DataTable1->setObjectName(QStringLiteral("DataTable1"));
    DataTable1->setModel(model_);
    DataTable1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataTable1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataTable1->setWordWrap(false);

    // Fixed row heights keep scrolling independent of the number of lines.
    QHeaderView* rows = DataTable1->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->hide();

    QHeaderView* columns = DataTable1->horizontalHeader();
    for (int column = 0; column < kColumnCount; ++column)
        DataTable1->setColumnWidth(column, static_cast<int>(std::lround(kColumnTwips[column] / kTwipsPerPixel)));
    columns->setHighlightSections(false);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    // The content column takes whatever width the window has left.
    columns->setStretchLastSection(true);
    connect(columns, &QHeaderView::sectionClicked, this, &frmLogView::headerClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DataTable1);
    resize(640, 400);
}

void frmLogView::ShowLogData(std::shared_ptr<const LogRecords> records) {
    model_->setRecords(std::move(records));
    fitColumnsToContent();
}

// The time and identifier columns are never narrower than their texts in the
// first rows (the lines of one journal share their shape), nor than before.
void frmLogView::fitColumnsToContent() {
    constexpr int kSampledRows = 200;
    const int rows = std::min(model_->rowCount(), kSampledRows);
    QStyleOptionViewItem option;
    option.font = DataTable1->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    for (int column = 0; column < kColumnCount - 1; ++column) {
        int width = static_cast<int>(std::lround(kColumnTwips[column] / kTwipsPerPixel));
        width = std::max(width, DataTable1->horizontalHeader()->sectionSizeHint(column));
        for (int row = 0; row < rows; ++row)
            width = std::max(width, DataTable1->itemDelegate()->sizeHint(option, model_->index(row, column)).width() +
                                        2 * DataTable1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        DataTable1->setColumnWidth(column, width);
    }
}

void frmLogView::headerClicked(int column) {
    // Only the grid's key changes; the records keep their order.
    sortKey_ = sortKey_.clicked(column);
    QHeaderView* columns = DataTable1->horizontalHeader();
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(column, sortKey_.flag ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace tolvar::kelvo
