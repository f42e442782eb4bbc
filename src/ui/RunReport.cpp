#include "ui/RunReport.h"

#include <QFile>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include "engine/fs/FileSystem.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A date bound as typed, read as the run read it.
QString Day(const std::array<std::string, 3>& parts) {
  return QStringLiteral("%1/%2/%3")
      .arg(NumberFromText(parts[0]))
      .arg(NumberFromText(parts[1]))
      .arg(NumberFromText(parts[2]));
}

// The walk names its operations in English words for the command line; the window says
// them in its own language. A name it does not know is shown as it is.
QString Operation(const std::string& action) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"move", "移動"},
      {"copy", "複製"},
      {"open folder", "フォルダを開く"},
      {"read folder", "フォルダの読み取り"},
      {"flush copy, source kept", "複製の書き込みの確定（元のファイルは残しました）"},
      {"delete source after copy", "複製後の元のファイルの削除"},
  };
  for (const auto& [english, japanese] : kNames) {
    if (action == english) return QString::fromUtf8(japanese);
  }
  return QString::fromStdString(action);
}

QString Reason(int error) {
  if ((error & fs::kCopyKept) != 0) return Reason(error & ~fs::kCopyKept) + QStringLiteral("（元のファイルはコピーと並べて残しました）");
  switch (error) {
    case fs::kChangedWhileCopied: return QStringLiteral("コピーの途中で元のファイルが変わりました");
    case fs::kChangedSinceCopied: return QStringLiteral("コピーの後で元のファイルが変わりました");
    case fs::kCopyDiffers: return QStringLiteral("読み直したコピーが元のファイルと一致しません");
    case fs::kNotJournaled: return QStringLiteral("記録（ジャーナル）を書けないため、行いませんでした");
    case ENOSPC: return QStringLiteral("ディスクの空きが足りません");
    case EDQUOT: return QStringLiteral("ディスクの使用量の上限に達しました");
    case EACCES:
    case EPERM: return QStringLiteral("アクセスが許可されていません");
    case ENOENT: return QStringLiteral("見つかりません");
    case ENAMETOOLONG: return QStringLiteral("名前が長すぎます");
    case EEXIST: return QStringLiteral("同じ名前がすでにあります");
    case EROFS: return QStringLiteral("読み取り専用の場所です");
    case EIO: return QStringLiteral("入出力エラーが起きました");
    case ENOTDIR: return QStringLiteral("フォルダではありません");
    case ELOOP: return QStringLiteral("リンクの先はたどりません");
    case EMFILE:
    case ENFILE: return QStringLiteral("開いているファイルが多すぎます");
    default: break;
  }
  return QStringLiteral("%1 (errno %2)").arg(QString::fromStdString(fs::ErrorText(error))).arg(error);
}

}  // namespace

QString Thousands(std::uint64_t n) {
  QString digits = QString::number(n);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

QString ReportSummary(const RunEnd& end) {
  QStringList lines;
  const std::size_t failed = end.outcome.failures.size();
  if (end.journalError != 0 && !end.journalPath.empty()) {
    lines << QStringLiteral("記録（ジャーナル）%1 を書けなくなったため、抽出を止めました（%2）。記録できた分は元に戻せます。")
                 .arg(Path(end.journalPath), Reason(end.journalError));
  } else if (end.journalError != 0) {
    lines << QStringLiteral("記録（ジャーナル）を作れなかったため、この抽出は元に戻せません（%1）。").arg(Reason(end.journalError));
  }
  if (end.stopped) lines << QStringLiteral("中断しました。中断までに扱った分は下のとおりです。");
  if (failed != 0) {
    lines << QStringLiteral("%1 件は扱えませんでした。扱えなかったものは元の場所に残っています（下の一覧）。")
                 .arg(Thousands(failed));
  }
  if (end.outcome.taken == 0 && end.outcome.listedWalked == 0) {
    lines << QStringLiteral("フォルダのリストに、チェックの付いたフォルダがありません。抽出するフォルダにチェックを付けてください。");
  } else if (end.outcome.taken == 0) {
    lines << (end.outcome.left.Files() != 0 ? QStringLiteral("抽出の対象になったファイルはありませんでした。残した理由は下のとおりです。")
                                            : QStringLiteral("抽出の対象になったファイルはありませんでした。"));
  }
  if (!end.outcome.fellBack.empty()) {
    lines << QStringLiteral("%1 件は撮影日時が記録されていないため、作成日時で判断しました（下の一覧）。")
                 .arg(Thousands(end.outcome.fellBack.size()));
  }
  if (lines.isEmpty()) lines << QStringLiteral("すべてのファイルを扱いました。");
  return lines.join(QLatin1Char('\n'));
}

QString ReportCounts(const RunEnd& end) {
  const RunOutcome& o = end.outcome;
  return QStringLiteral("対象 %1 件 ／ 移動 %2 件 ／ 複製 %3 件 ／ 名前の変更 %4 件 ／ 失敗 %5 件\n"
                        "削除した空のフォルダ %6 個 ／ 次の連番 %7")
      .arg(Thousands(o.taken), Thousands(o.moved), Thousands(o.copied), Thousands(o.renamed),
           Thousands(o.failures.size()), Thousands(o.foldersRemoved), QString::number(end.nextSerial));
}

QString ReportLeft(const RunEnd& end) {
  const LeftCounts& left = end.outcome.left;
  const bool capture = end.settings.DateSource == static_cast<std::int32_t>(DateSource::Capture);
  QStringList lines;
  if (left.beforeRange != 0) {
    lines << (capture ? QStringLiteral("%1 より前に撮影されたファイル: %2 件") : QStringLiteral("%1 より前に作成されたファイル: %2 件"))
                 .arg(Day(end.texts.from), Thousands(left.beforeRange));
  }
  if (left.afterRange != 0) {
    lines << (capture ? QStringLiteral("%1 より後に撮影されたファイル: %2 件") : QStringLiteral("%1 より後に作成されたファイル: %2 件"))
                 .arg(Day(end.texts.to), Thousands(left.afterRange));
  }
  if (left.extension != 0) {
    lines << QStringLiteral("拡張子が「%1」にないファイル: %2 件")
                 .arg(QString::fromStdString(end.texts.extList), Thousands(left.extension));
  }
  if (left.link != 0) lines << QStringLiteral("リンクと特殊なファイル: %1 件").arg(Thousands(left.link));
  if (left.folder != 0) {
    lines << QStringLiteral("飛ばしたフォルダ（走査済み・抽出先・読めないもの）: %1 個").arg(Thousands(left.folder));
  }
  if (lines.isEmpty()) return QStringLiteral("なし");
  return lines.join(QLatin1Char('\n'));
}

QString ReportFailures(const RunEnd& end) {
  QStringList lines;
  for (const RunFailure& f : end.outcome.failures) {
    lines << QStringLiteral("%1\t%2\t%3").arg(Path(f.path), Operation(f.action), Reason(f.error));
  }
  return lines.join(QLatin1Char('\n'));
}

QString ReportFellBack(const RunEnd& end) {
  QStringList lines;
  for (const std::string& path : end.outcome.fellBack) lines << Path(path);
  return lines.join(QLatin1Char('\n'));
}

QLabel* SelectableLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QLabel* HeadingLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  QFont bold = parent->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

RunReport::RunReport(const RunEnd& end, QWidget* owner) : QWidget(owner, Qt::Window), end_(end) {
  setObjectName(QStringLiteral("RunReport"));
  setWindowTitle(QStringLiteral("抽出結果"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(WindowFont());

  auto selectable = [this](const char* name, const QString& text) { return SelectableLabel(this, name, text); };
  auto heading = [this](const QString& text) { return HeadingLabel(this, text); };

  Summary = selectable("Summary", ReportSummary(end_));
  Counts = selectable("Counts", ReportCounts(end_));
  Left = selectable("Left", ReportLeft(end_));
  Failures = new QPlainTextEdit(ReportFailures(end_), this);
  Failures->setObjectName(QStringLiteral("Failures"));
  Failures->setReadOnly(true);
  Failures->setLineWrapMode(QPlainTextEdit::NoWrap);
  Failures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FellBack = new QPlainTextEdit(ReportFellBack(end_), this);
  FellBack->setObjectName(QStringLiteral("FellBack"));
  FellBack->setReadOnly(true);
  FellBack->setLineWrapMode(QPlainTextEdit::NoWrap);
  BtUndo = new QPushButton(QStringLiteral("元に戻す"), this);
  BtUndo->setObjectName(QStringLiteral("BtUndo"));
  BtUndo->setEnabled(!end_.journalPath.empty());
  BtClose = new QPushButton(QStringLiteral("閉じる"), this);
  BtClose->setObjectName(QStringLiteral("BtClose"));
  connect(BtClose, &QPushButton::clicked, this, &QWidget::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Summary);
  layout->addWidget(heading(QStringLiteral("件数")));
  layout->addWidget(Counts);
  layout->addWidget(heading(QStringLiteral("残したファイル")));
  layout->addWidget(Left);
  QLabel* fellBackHeading = heading(QStringLiteral("撮影日時がなく作成日時で判断したファイル"));
  layout->addWidget(fellBackHeading);
  layout->addWidget(FellBack, 1);
  QLabel* failuresHeading = heading(QStringLiteral("扱えなかったもの（パス、操作、理由）"));
  layout->addWidget(failuresHeading);
  layout->addWidget(Failures, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtUndo);
  buttons->addStretch(1);
  buttons->addWidget(BtClose);
  layout->addLayout(buttons);
  if (end_.outcome.fellBack.empty()) {
    fellBackHeading->hide();
    FellBack->hide();
  }
  if (end_.outcome.failures.empty()) {
    // Nothing failed: the list would stand empty.
    failuresHeading->hide();
    Failures->hide();
  }
  if (end_.outcome.failures.empty() && end_.outcome.fellBack.empty()) {
    layout->addStretch(1);
    // Tall enough for the wrapped texts at this width: the plain minimum counts each
    // wrapped label at a width of its own choosing, and the last lines were cut off.
    resize(560, layout->hasHeightForWidth() ? layout->totalHeightForWidth(560) : minimumSizeHint().height());
  } else {
    resize(560, 400);
  }
}

}  // namespace zelmor
