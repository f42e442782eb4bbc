/*
 * Maps a refused start to a title and a message that quotes the unusable value where there is one
 * and ends by saying that nothing was started. Ready gives an empty text.
 */
#include "ui/RefusalMessage.h"

#include <QFile>

namespace zelmor {

namespace {

// One arg call fills in all three parts, so a part that itself contains %2 is not filled in again;
// 2024, 2 and 31 give 2024年2月31日.
QString Date(const std::array<std::string, 3>& parts) {
  return QStringLiteral("%1年%2月%3日")
      .arg(QString::fromStdString(parts[0]), QString::fromStdString(parts[1]), QString::fromStdString(parts[2]));
}

}  // namespace

QString RefusalTitle() { return QStringLiteral("抽出を開始できません"); }

QString RefusalMessage(PrepareResult result, const RunTexts& texts) {
  const QString notStarted = QStringLiteral("\n抽出は開始していません。");
  switch (result) {
    case PrepareResult::Ready:
      return {};
    case PrepareResult::DestinationMissing:
      return QStringLiteral("抽出先フォルダが指定されていません。\n「参照」で抽出先フォルダを選んでください。") + notStarted;
    // The destination is file-system bytes and goes through decodeName, while the prefix further
    // down is read as UTF-8.
    case PrepareResult::DestinationNotFolder:
      return QStringLiteral("抽出先「%1」は存在しないか、フォルダではありません。\n「参照」で抽出先フォルダを選び直してください。")
                 .arg(QFile::decodeName(QByteArray::fromStdString(texts.destination))) +
             notStarted;
    case PrepareResult::LowerDateInvalid:
      return QStringLiteral("抽出条件の開始日「%1」は正しい日付ではありません。").arg(Date(texts.from)) + notStarted;
    case PrepareResult::UpperDateInvalid:
      return QStringLiteral("抽出条件の終了日「%1」は正しい日付ではありません。").arg(Date(texts.to)) + notStarted;
    case PrepareResult::ModeInvalid:
      return QStringLiteral("ファイルの扱い（抽出・移動・複製+削除）が選ばれていません。") + notStarted;
    case PrepareResult::DateSourceInvalid:
      return QStringLiteral("日付の基準（作成日時・撮影日時）が選ばれていません。\n詳細設定で選んでください。") + notStarted;
    case PrepareResult::CaptureDatesNotBuilt:
      return QStringLiteral("このプログラムは撮影日時を読めません。\n詳細設定で日付の基準を作成日時にしてください。") + notStarted;
    case PrepareResult::PrefixInvalid:
      return QStringLiteral("接頭語「%1」は使えません。\n接頭語にはフォルダの区切り（/ や \\）やファイル名に使えない文字を入れられず、「..」だけにもできません。")
                 .arg(QString::fromStdString(texts.prefix)) +
             notStarted;
  }
  // Reached only by a value outside the cases above.
  return {};
}

}  // namespace zelmor
