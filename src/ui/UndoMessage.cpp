#include "ui/UndoMessage.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include "ui/RunReport.h"

namespace zelmor {

namespace {

QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The undo names what it could not do in the words of the command line; the window says
// it in its own.
QString Why(const RunFailure& left) {
  const std::string& action = left.action;
  const std::string moveBack = "move back to ";
  if (action.rfind(moveBack, 0) == 0) {
    std::string target = action.substr(moveBack.size());
    for (const char* tail : {": that path is taken", ": no longer there"}) {
      const std::string t = tail;
      if (target.size() > t.size() && target.compare(target.size() - t.size(), t.size(), t) == 0) {
        target.resize(target.size() - t.size());
      }
    }
    if (left.error == EEXIST) return QStringLiteral("「%1」にはすでに別のものがあるため、戻していません").arg(Path(target));
    const std::string noFolder = ": the folder it came from is not there";
    if (target.size() > noFolder.size() && target.compare(target.size() - noFolder.size(), noFolder.size(), noFolder) == 0) {
      target.resize(target.size() - noFolder.size());
      return QStringLiteral("戻し先のフォルダがないため、「%1」へ戻していません（ドライブが外されているかもしれません）").arg(Path(target));
    }
    if (left.error == ENOENT) return QStringLiteral("見つからないため、「%1」へ戻していません").arg(Path(target));
    return QStringLiteral("「%1」へ戻せませんでした（%2）").arg(Path(target), QString::fromLocal8Bit(std::strerror(left.error)));
  }
  if (left.error == kSourceNotThere) return QStringLiteral("元のファイルが元の場所にないため、複製を削除せずに残しました（ドライブが外されているかもしれません）");
  if (left.error == kChangedSinceRun && action.find("another file has this name") != std::string::npos) {
    return QStringLiteral("抽出のあとで同じ名前の別のファイルに替わっているため、戻していません");
  }
  if (action.rfind("remove the second name of ", 0) == 0) return QStringLiteral("二つ目の名前を消せませんでした");
  if (action == "delete the copy: changed since the run") return QStringLiteral("抽出のあとで変更されているため、複製を削除していません");
  if (action == "delete the copy") return QStringLiteral("複製を削除できませんでした（%1）").arg(QString::fromLocal8Bit(std::strerror(left.error)));
  if (action == "make the removed folder again") return QStringLiteral("削除したフォルダを作り直せませんでした");
  if (action == "deleted, and no copy of it is recorded") return QStringLiteral("削除されていて、その複製の記録がありません");
  return QString::fromStdString(action);
}

}  // namespace

QString UndoTitle() { return QStringLiteral("元に戻す"); }

// A journal's start time (UTC, as written) in the user's local time.
QString LocalTime(const std::string& started) {
  QDateTime when = QDateTime::fromString(QString::fromStdString(started), Qt::ISODateWithMs);
  return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString::fromStdString(started);
}

QString UndoQuestion(const std::string& started) {
  const QString at = LocalTime(started);
  return QStringLiteral("%1 に始めた抽出を元に戻しますか？\n\n"
                        "移動・名前の変更をしたファイルは元の場所へ戻し、複製は抽出のあと変わっていなければ削除し、"
                        "抽出で作ったフォルダは空なら削除します。\n"
                        "元の場所にすでに別のものがあるファイルは、そのまま残します。連番の初期値は戻りません。")
      .arg(at);
}

QString UndoResultText(const UndoRunResult& result) {
  switch (result.start) {
    case UndoRunResult::Start::NotAJournal: return QStringLiteral("この抽出の記録が読めないため、元に戻せません。");
    case UndoRunResult::Start::UndoneAlready: return QStringLiteral("この抽出はすでに元に戻してあります。");
    case UndoRunResult::Start::InUse: return QStringLiteral("この抽出はまだ続いています。終わってから元に戻してください。");
    case UndoRunResult::Start::Done: break;
  }
  const UndoOutcome& o = result.outcome;
  QString text = QStringLiteral("元に戻しました。\n\n元の場所へ戻したファイル: %1 件\n削除した複製: %2 件\n"
                                "削除したフォルダ: %3 個\n作り直したフォルダ: %4 個")
                     .arg(Thousands(o.restored), Thousands(o.copiesDeleted), Thousands(o.foldersRemoved),
                          Thousands(o.foldersMade));
  if (o.temporariesRemoved != 0) text += QStringLiteral("\n削除した書きかけの複製: %1 件").arg(Thousands(o.temporariesRemoved));
  if (!o.left.empty()) {
    text += QStringLiteral("\n\n戻さずに残したもの: %1 件（詳細に一覧があります）").arg(Thousands(o.left.size()));
    text += QStringLiteral("\nこの抽出は、残したものを片付けたあとでもう一度元に戻せます。");
  }
  if (o.mayBeIncomplete) text += QStringLiteral("\n\nこの抽出は途中で終わっていて、記録が古い形式のため、最後の変更が記録に漏れているかもしれません。");
  if (result.markError != 0) {
    text += QStringLiteral("\n\n元に戻したことを記録できませんでした（%1）。この抽出は、元に戻せる抽出として残ります。")
                .arg(QString::fromLocal8Bit(std::strerror(result.markError)));
  }
  return text;
}

QString UndoLeftText(const UndoRunResult& result) {
  QStringList lines;
  for (const RunFailure& f : result.outcome.left) lines << QStringLiteral("%1\t%2").arg(Path(f.path), Why(f));
  return lines.join(QLatin1Char('\n'));
}

QString CutRunTitle() { return QStringLiteral("途中で止まった抽出"); }

QString CutRunText(const CutRun& run) {
  QString text = QStringLiteral("%1 に始めた抽出は、途中で止まっています（プログラムが強制終了されたか、電源が切れました）。\n\n"
                                "抽出先: %2\n記録されている変更: 移動 %3 件 ／ 複製 %4 件 ／ 元のファイルの削除 %5 件 ／ "
                                "作ったフォルダ %6 個 ／ 削除したフォルダ %7 個\n\n")
                     .arg(LocalTime(run.started), Path(run.destination), Thousands(run.moved), Thousands(run.copied),
                          Thousands(run.deleted), Thousands(run.foldersMade), Thousands(run.foldersRemoved));
  if (run.nextSerial >= 0) {
    text += QStringLiteral("連番は %1 まで使われています。次の抽出はその次から始めます。\n\n").arg(run.nextSerial - 1);
  }
  text += QStringLiteral("この抽出を元に戻しますか？\n"
                         "「元に戻す」: 記録された変更をすべて元に戻します。\n"
                         "「このままにする」: 抽出した分はそのままにし、書きかけの複製だけを削除します（あとからでも元に戻せます）。");
  return text;
}

QString CutRunKeptText(const CutRun& run, int markError) {
  if (markError == 0) return QStringLiteral("%1 に始めた抽出で抽出した分は、そのままにしました。").arg(LocalTime(run.started));
  return QStringLiteral("そのままにしたことを記録できませんでした（%1）。次に起動したときにも、この抽出についてお尋ねします。")
      .arg(QString::fromLocal8Bit(std::strerror(markError)));
}

QString NothingToUndoText() { return QStringLiteral("元に戻せる抽出はありません。"); }

QString NoUndoDuringARunText() { return QStringLiteral("抽出中は元に戻せません。抽出が終わってから押してください。"); }

}  // namespace zelmor
