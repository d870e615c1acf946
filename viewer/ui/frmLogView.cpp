#include "viewer/ui/frmLogView.h"

#include <QHeaderView>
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

void frmLogView::ShowLogData(std::shared_ptr<const LogRecords> data) { model_->setRecords(std::move(data)); }

void frmLogView::headerClicked(int column) {
    // Only the grid's key changes; the records keep their order.
    sortKey_ = sortKey_.clicked(column);
    QHeaderView* columns = DataTable1->horizontalHeader();
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(column, sortKey_.flag ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace tolvar::kelvo
