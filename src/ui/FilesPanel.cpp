/*
 * Builds the file list's panel, a filter box and a count above a sortable table, and fits a window
 * around it. The list goes into a FileTableModel, a FileFilterProxy filters and sorts that, and
 * the table shows the proxy. Picking a filter updates the proxy first and then the count, which
 * compares the proxy's rows with the whole list. The two free functions size a window to the table
 * and move it back onto its screen.
 */
#include "ui/FilesPanel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/FileFilterProxy.h"
#include "ui/FileTableModel.h"

namespace zelmor {

namespace {

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Each column's width at the start, in the font's average characters; the user widens
// or narrows them at the header.
constexpr int kColumnChars[kFileColumns] = {0, 34, 30, 6, 16, 12, 20};

}  // namespace

FilesPanel::FilesPanel(std::shared_ptr<FileList> list, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FilesPanel"));
  // Read before the list is moved into the model below, which leaves this pointer empty.
  const FileListTense tense = list->Tense();
  const int line = fontMetrics().height();
  const int pictureHeight = line * FileTableModel::kPictureLines;
  Table = new FileTableModel(std::move(list), pictureHeight, this);
  Sorted = new FileFilterProxy(*Table, this);

  Filter = new QComboBox(this);
  Filter->setObjectName(QStringLiteral("Filter"));
  // Added in the order of FileFilter's values, because the handler below casts the entry's index
  // straight back to a filter.
  for (int f = 0; f < kFileFilters; ++f) Filter->addItem(ToQt(FileFilterText(static_cast<FileFilter>(f), tense)));
  auto* caption = new QLabel(QString::fromUtf8(kFileFilterCaption), this);
  caption->setBuddy(Filter);
  Shown = new QLabel(this);
  Shown->setObjectName(QStringLiteral("Shown"));

  Files = new QTableView(this);
  Files->setObjectName(QStringLiteral("Files"));
  Files->setModel(Sorted);
  Files->setSelectionBehavior(QAbstractItemView::SelectRows);
  Files->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Files->setWordWrap(false);
  Files->setTextElideMode(Qt::ElideMiddle);
  Files->setTabKeyNavigation(false);  // Tab goes on to the next control
  // Room for pictures of 3:2: a font line of 16 pixels gives a height of 32 and a width of 48.
  Files->setIconSize(QSize(pictureHeight * 3 / 2, pictureHeight));
  // Rows of one height, known without asking them: a list of 100,000 files opens and
  // scrolls without touching the rows out of view.
  Files->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Files->verticalHeader()->setDefaultSectionSize(pictureHeight + 4);
  Files->verticalHeader()->hide();
  Files->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Files->horizontalHeader()->setStretchLastSection(true);
  const int character = fontMetrics().averageCharWidth();
  Files->setColumnWidth(static_cast<int>(FileColumn::Picture), pictureHeight * 3 / 2 + 8);
  // Starts at 1 because the picture column, 0 in the table of widths, was sized in pixels above.
  for (int c = 1; c < kFileColumns; ++c) Files->setColumnWidth(c, kColumnChars[c] * character);
  Files->setSortingEnabled(true);
  Files->sortByColumn(static_cast<int>(FileColumn::Source), Qt::AscendingOrder);

  // Connected only after the box is filled, as adding the first entry already changes the current
  // index.
  connect(Filter, &QComboBox::currentIndexChanged, this, [this](int index) {
    Sorted->SetFilter(static_cast<FileFilter>(index));
    ShowCount();
  });
  ShowCount();

  auto* bar = new QHBoxLayout;
  bar->addWidget(caption);
  bar->addWidget(Filter);
  bar->addStretch(1);
  bar->addWidget(Shown);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bar);
  layout->addWidget(Files, 1);
  Files->setMinimumHeight(Files->verticalHeader()->defaultSectionSize() * 4);
}

// The height at which kFileRowsInView rows show whole, with the header, the frame and a horizontal
// scroll bar counted in.
int FilesPanel::TableHeightForRows() const {
  return Files->horizontalHeader()->sizeHint().height() + Files->verticalHeader()->defaultSectionSize() * kFileRowsInView +
         2 * Files->frameWidth() + Files->horizontalScrollBar()->sizeHint().height();
}

void ResizeForRows(QWidget* window, const FilesPanel* files) {
  int width = 0;
  for (int c = 0; c < kFileColumns; ++c) width += files->Files->columnWidth(c);
  width += 2 * files->Files->frameWidth() + files->Files->verticalScrollBar()->sizeHint().width() + 24;
  window->adjustSize();
  // Swaps the table's own height hint for the wanted one and keeps the rest: a window hint of 400
  // with a table hint of 192 and 300 wanted gives 508.
  int height = window->sizeHint().height() - files->Files->sizeHint().height() + files->TableHeightForRows();
  if (const QScreen* screen = window->screen()) {
    const QRect area = screen->availableGeometry();
    // At most nine tenths of the free screen area: 1920 pixels allow a width of 1728.
    width = std::min(width, area.width() * 9 / 10);
    height = std::min(height, area.height() * 9 / 10);
  }
  window->resize(width, height);
}

void KeepWithinScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  // Right and bottom come first, so that for a window larger than the area the left and top
  // corrections win and its title bar stays in reach. In an area from 0 to 1919, a frame 400 wide
  // at 1800 moves to 1520.
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  // move() places the frame, not the content, so the frame's corner is the right one to pass.
  window->move(frame.topLeft());
}

void FilesPanel::ShowCount() {
  Shown->setText(ToQt(FileListCountText(static_cast<std::size_t>(Sorted->rowCount()), Table->List().Size())));
}

}  // namespace zelmor
