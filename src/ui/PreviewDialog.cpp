#include "ui/PreviewDialog.h"

#include <QFile>
#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

#include "engine/DestinationNames.h"
#include "ui/RunReport.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString Step(const fs::PlannedStep& s) {
  switch (s.kind) {
    case fs::PlannedStep::Kind::MakeFolder: return QStringLiteral("フォルダを作る: %1").arg(Path(s.from));
    case fs::PlannedStep::Kind::RemoveFolder: return QStringLiteral("フォルダを削除: %1").arg(Path(s.from));
    case fs::PlannedStep::Kind::Move: return QStringLiteral("移動: %1 → %2").arg(Path(s.from), Path(s.to));
    case fs::PlannedStep::Kind::Copy: return QStringLiteral("複製: %1 → %2").arg(Path(s.from), Path(s.to));
    case fs::PlannedStep::Kind::Delete: return QStringLiteral("元を削除: %1").arg(Path(s.from));
  }
  return {};
}

}  // namespace

QString PreviewCounts(const RunEnd& planned) {
  const RunOutcome& o = planned.outcome;
  QString text = QStringLiteral("対象 %1 件 ／ 移動 %2 件 ／ 複製 %3 件 ／ 名前の変更 %4 件")
                     .arg(Thousands(o.taken), Thousands(o.moved), Thousands(o.copied), Thousands(o.renamed));
  if (planned.settings.DelFolder != 0) text += QStringLiteral(" ／ 空になるフォルダの削除 %1 個").arg(Thousands(o.foldersRemoved));
  if (!o.failures.empty()) text += QStringLiteral("\n扱えない見込みのもの: %1 件").arg(Thousands(o.failures.size()));
  text += QStringLiteral("\n次の連番: %1").arg(planned.nextSerial);
  return text;
}

QString PreviewWhere(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps) {
  const Settings& s = planned.settings;
  if (s.MoveFile == 0) return QStringLiteral("抽出はせず、ファイルのある場所で名前を変更します。");
  QString text = QStringLiteral("抽出先: %1").arg(Path(planned.texts.destination));
  if (s.Partition != 0 && planned.outcome.taken != 0) {
    const std::int64_t first = FolderNumber(s.nInit, s.Partition);
    const std::int64_t last = FolderNumber(static_cast<std::int32_t>(static_cast<std::uint32_t>(planned.nextSerial) - 1u), s.Partition);
    std::size_t made = 0;
    for (const fs::PlannedStep& step : steps) made += step.kind == fs::PlannedStep::Kind::MakeFolder ? 1 : 0;
    text += QStringLiteral("\n番号付きフォルダ: %1 〜 %2（%3 件ずつ、新しく作るもの %4 個）")
                .arg(QString::fromStdString(FolderName(first)), QString::fromStdString(FolderName(last)),
                     Thousands(static_cast<std::uint64_t>(s.Partition)), Thousands(made));
  }
  return text;
}

QString PreviewOperations(const std::vector<fs::PlannedStep>& steps, std::size_t each) {
  if (steps.empty()) return QStringLiteral("なし");
  QStringList lines;
  if (steps.size() <= 2 * each) {
    for (const fs::PlannedStep& s : steps) lines << Step(s);
  } else {
    for (std::size_t i = 0; i < each; ++i) lines << Step(steps[i]);
    lines << QStringLiteral("…（ほか %1 件）…").arg(Thousands(steps.size() - 2 * each));
    for (std::size_t i = steps.size() - each; i < steps.size(); ++i) lines << Step(steps[i]);
  }
  return lines.join(QLatin1Char('\n'));
}

PreviewDialog::PreviewDialog(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps, QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("Preview"));
  setWindowTitle(QStringLiteral("抽出の確認"));
  setFont(WindowFont());

  auto selectable = [this](const char* name, const QString& text) { return SelectableLabel(this, name, text); };
  auto heading = [this](const QString& text) { return HeadingLabel(this, text); };

  Counts = selectable("Counts", PreviewCounts(planned));
  Where = selectable("Where", PreviewWhere(planned, steps));
  Operations = new QPlainTextEdit(PreviewOperations(steps), this);
  Operations->setObjectName(QStringLiteral("Operations"));
  Operations->setReadOnly(true);
  Operations->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Room for every line it shows: the first and last five and the count between.
  Operations->setMinimumHeight(Operations->fontMetrics().lineSpacing() * 12 + 12);
  Left = selectable("Left", ReportLeft(planned));
  BtRun = new QPushButton(QStringLiteral("実行"), this);
  BtRun->setObjectName(QStringLiteral("BtRun"));
  BtRun->setDefault(true);
  BtCancel = new QPushButton(QStringLiteral("キャンセル"), this);
  BtCancel->setObjectName(QStringLiteral("BtCancel"));
  connect(BtRun, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selectable("Question", QStringLiteral("次のとおり抽出します。よろしければ「実行」を押してください。")));
  layout->addWidget(heading(QStringLiteral("件数")));
  layout->addWidget(Counts);
  layout->addWidget(heading(QStringLiteral("行き先")));
  layout->addWidget(Where);
  layout->addWidget(heading(QStringLiteral("操作（最初と最後）")));
  layout->addWidget(Operations, 1);
  layout->addWidget(heading(QStringLiteral("残すファイル")));
  layout->addWidget(Left);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtRun);
  buttons->addWidget(BtCancel);
  layout->addLayout(buttons);
  resize(820, minimumSizeHint().height());
}

}  // namespace zelmor
