// 抽出の確認 and 抽出結果 list every file: a list of 100,000 opens, scrolls, filters and
// sorts; a photo shows its preview, a damaged file none.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "engine/CaptureDate.h"
#include "model/FileList.h"
#include "model/MainModel.h"
#include "support/Photos.h"
#include "support/TempTree.h"
#include "ui/FileFilterProxy.h"
#include "ui/FileTableModel.h"
#include "ui/PreviewDialog.h"
#include "ui/RunReport.h"

namespace zelmor {
namespace {

// A plan of `files` files under /photos: every tenth left for its extension, every
// hundredth already in the destination, the rest moved, dated by a capture date that
// runs backwards as the names run forwards (a second each).
std::shared_ptr<FileList> PlanOf(int files) {
  std::vector<FileRow> rows(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    FileRow& row = rows[static_cast<std::size_t>(i)];
    char name[64];
    std::snprintf(name, sizeof name, "/photos/%03d/IMG_%06d.%s", i / 1000, i, i % 10 == 9 ? "txt" : "JPG");
    row.path = name;
    if (i % 10 == 9) {
      row.fate = FileFate::Left;
      row.why = LeftWhy::Extension;
      continue;
    }
    if (i % 100 == 50) {
      row.fate = FileFate::AlreadyThere;
      row.to = "/library/old/" + std::to_string(i) + ".JPG";
    } else {
      std::snprintf(name, sizeof name, "/library/%06d/IMG%06d.JPG", i / 100, i);
      row.to = name;
    }
    row.dated = true;
    row.date.origin = DateOrigin::Capture;
    const int seconds = files - i;
    row.date.captured = WallClock{2020, 1, 1 + seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
  }
  return std::make_shared<FileList>(std::move(rows), Settings{}, FileListTense::Planned);
}

QString Cell(const QTableView* view, int row, FileColumn column) {
  return view->model()->index(row, static_cast<int>(column)).data().toString();
}

class FileListWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void thePlanOfAHundredThousandFilesOpensScrollsFiltersAndSorts() {
    constexpr int kFiles = 100000;
    PreviewTexts texts{"counts", "where", "left", PlanOf(kFiles)};
    PreviewDialog dialog(texts, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView* view = dialog.Files->Files;
    // Room for about twenty rows, on a screen with room for them; within the screen always.
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    const QRect area = dialog.screen()->availableGeometry();
    QVERIFY(dialog.height() <= area.height());
    if (area.height() >= rowHeight * 20 + 400) {
      QVERIFY2(view->viewport()->height() >= rowHeight * 18, qPrintable(QString::number(view->viewport()->height())));
    }
    QCOMPARE(view->model()->rowCount(), kFiles);
    QCOMPARE(dialog.Files->Shown->text(), QStringLiteral("100,000 件中 100,000 件を表示"));
    QCOMPARE(Cell(view, 0, FileColumn::Source), QStringLiteral("/photos/000/IMG_000000.JPG"));
    // Scrolled to the end and back, by the page: every row is there, in order.
    view->scrollToBottom();
    QApplication::processEvents();
    const int last = view->rowAt(view->viewport()->height() - 1);
    QCOMPARE(last, kFiles - 1);
    QCOMPARE(Cell(view, last, FileColumn::Source), QStringLiteral("/photos/099/IMG_099999.txt"));
    QCOMPARE(Cell(view, last, FileColumn::Outcome), QStringLiteral("残す（対象外の拡張子）"));
    for (int page = 0; page < 5; ++page) {
      QTest::keyClick(view, Qt::Key_PageUp);
      QApplication::processEvents();
    }
    QVERIFY(view->rowAt(0) < kFiles - 20 * 5);

    // The filter: the files left, then those the destination holds.
    dialog.Files->Filter->setCurrentIndex(static_cast<int>(FileFilter::Left));
    QCOMPARE(view->model()->rowCount(), kFiles / 10 + kFiles / 100);
    QCOMPARE(dialog.Files->Shown->text(), QStringLiteral("100,000 件中 11,000 件を表示"));
    dialog.Files->Filter->setCurrentIndex(static_cast<int>(FileFilter::AlreadyThere));
    QCOMPARE(view->model()->rowCount(), kFiles / 100);
    QCOMPARE(Cell(view, 0, FileColumn::Destination), QStringLiteral("/library/old/50.JPG"));
    dialog.Files->Filter->setCurrentIndex(static_cast<int>(FileFilter::Taken));
    QCOMPARE(view->model()->rowCount(), kFiles - kFiles / 10 - kFiles / 100);

    // A click on the date's header sorts by date: the newest photo is the first file.
    const int dateX = view->horizontalHeader()->sectionViewportPosition(static_cast<int>(FileColumn::Date)) + 5;
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(dateX, 5));
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), static_cast<int>(FileColumn::Date));
    const bool ascending = view->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
    QCOMPARE(Cell(view, 0, FileColumn::Source),
             ascending ? QStringLiteral("/photos/099/IMG_099998.JPG") : QStringLiteral("/photos/000/IMG_000000.JPG"));
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(dateX, 5));
    QCOMPARE(Cell(view, 0, FileColumn::Source),
             ascending ? QStringLiteral("/photos/000/IMG_000000.JPG") : QStringLiteral("/photos/099/IMG_099998.JPG"));
    QCOMPARE(Cell(view, 0, FileColumn::Date), ascending ? QStringLiteral("2020/01/02 03:46:40") : QStringLiteral("2020/01/01 00:00:02"));
  }

  void aPhotoShowsItsPreviewAndADamagedFileNone() {
    if (!CaptureDatesBuilt()) QSKIP("built without a reader of previews");
    test::TempTree tree;
    tree.File("dest/IMG000000.jpg", test::PhotoBytes("exif-org/canon-ixus.jpg"));
    // Its Exif block cut short: what a reader makes of it costs this picture alone.
    tree.File("src/damaged.jpg", test::PhotoBytes("exif-org/canon-ixus.jpg").substr(0, 3000));
    tree.File("src/plain.jpg", test::PhotoBytes("other/no_exif.jpg"));
    std::vector<FileRow> rows(3);
    rows[0].path = tree.Path("src/a.jpg");
    rows[0].to = tree.Path("dest/IMG000000.jpg");
    rows[1].path = tree.Path("src/damaged.jpg");
    rows[1].fate = FileFate::Failed;
    rows[1].action = "move";
    rows[1].error = EACCES;
    rows[2].path = tree.Path("src/plain.jpg");
    rows[2].fate = FileFate::Left;
    rows[2].why = LeftWhy::BeforeRange;
    ShortReportTexts texts{"line", "", std::make_shared<FileList>(std::move(rows), Settings{}, FileListTense::Done)};
    RunReport report(texts, nullptr);
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    FileTableModel* table = report.Files->Table;
    // Drawn rows ask for their pictures; the moved photo is read in its new place.
    QVERIFY(QTest::qWaitFor([&] { return table->HasPicture(0) && table->HasNoPicture(1) && table->HasNoPicture(2); },
                            20000));
    const QPixmap picture = table->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.height(), report.Files->Files->iconSize().height());
    QVERIFY(table->index(1, 0).data(Qt::DecorationRole).isNull());
  }
};

}  // namespace
}  // namespace zelmor

QTEST_MAIN(zelmor::FileListWindowTest)
#include "FileListWindowTest.moc"
