#include "ui/TForm1.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include "ZelmorVersion.h"
#include "model/MainRules.h"
#include "model/WindowTexts.h"
#include "settings/FolderListCommands.h"
#include "ui/PreviewDialog.h"
#include "ui/RunReport.h"
#include "ui/TForm2.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

// The client area shows everything down to the row of BtExec and leaves Panel1 (y 276 on)
// out of view; expanded, it shows Panel1 down to its last control, with no empty band.
constexpr int kClientWidth = 444;
constexpr int kCompactHeight = 274;
constexpr int kPanelHeight = 168;
constexpr int kExpandedHeight = 276 + kPanelHeight + 4;

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string FromQt(const QString& s) { return s.toStdString(); }

// Folder paths are file-system bytes; they travel through the window in the locale's
// file-name encoding.
QString PathToQt(const std::string& s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
std::string PathFromQt(const QString& s) {
  const QByteArray bytes = QFile::encodeName(s);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text = {}) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  if constexpr (!std::is_same_v<W, QLineEdit> && !std::is_same_v<W, DestinationEdit> &&
                !std::is_same_v<W, QGroupBox> && !std::is_same_v<W, QWidget> &&
                !std::is_same_v<W, FolderListBox> && !std::is_same_v<W, QComboBox>) {
    if (!text.isEmpty()) widget->setText(text);
  }
  // A caption wider than its designed box would be cut in this face; the box grows.
  if constexpr (std::is_same_v<W, QLabel> || std::is_same_v<W, QCheckBox> || std::is_same_v<W, QRadioButton>) {
    w = std::max(w, widget->sizeHint().width());
  }
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

TForm1::TForm1(QWidget* parent, fs::FileSystem* fs, const std::string& settingsFolder) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  // The version shown is this program's own, from the build.
  setWindowTitle(QStringLiteral("ファイルの抽出・連番化 Ver.") + QString::fromLatin1(kZelmorVersion));
  setFont(WindowFont());
  BuildControls();
  setFixedSize(kClientWidth, kCompactHeight);
  move(191, 107);

  pickFolder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };

  ModeButtons = {RB0, RB1, RB2};
  // Reads the settings file and shows it, the enabled states following it.
  model_ = std::make_unique<MainModel>(*this, fs, settingsFolder);
}

// The model's run ends, and its last hand-offs are served, while every control still exists.
TForm1::~TForm1() { model_.reset(); }

void TForm1::BuildControls() {
  GB2 = Make<QGroupBox>(this, "GB2", 6, 8, 216, 73);
  CB1 = Make<QCheckBox>(this, "CB1", 16, 8, 121, 17, QStringLiteral("ファイルを抽出する"));
  CB1->setAutoFillBackground(true);  // stands on the group's frame as its caption
  Make<QLabel>(GB2, "Label1", 8, 24, 36, 12, QStringLiteral("抽出先"));
  Edit2 = Make<DestinationEdit>(GB2, "Edit2", 48, 20, 120, 20);
  Button4 = Make<QPushButton>(GB2, "Button4", 172, 20, 36, 20, QStringLiteral("参照"));
  // Ends short of its field, however wide the font draws it.
  Make<QLabel>(GB2, "Label3", 40, 48, 76, 12, QStringLiteral("フォルダ分割"))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Edit4 = Make<QLineEdit>(GB2, "Edit4", 120, 44, 41, 20);

  GB3 = Make<QGroupBox>(this, "GB3", 6, 84, 216, 69);
  CB3 = Make<QCheckBox>(GB3, "CB3", 8, 0, 141, 17, QStringLiteral("ファイル名を連番化する"));
  CB3->setAutoFillBackground(true);
  Make<QLabel>(GB3, "Label2", 32, 20, 36, 12, QStringLiteral("接頭語"));
  Edit3 = Make<QLineEdit>(GB3, "Edit3", 72, 16, 48, 20);
  Make<QLabel>(GB3, "Label4", 32, 44, 24, 12, QStringLiteral("桁数"));
  Edit5 = Make<QLineEdit>(GB3, "Edit5", 60, 40, 29, 20);
  Make<QLabel>(GB3, "Label5", 104, 44, 36, 12, QStringLiteral("初期値"));
  Edit6 = Make<QLineEdit>(GB3, "Edit6", 144, 40, 57, 20);

  GB4 = Make<QGroupBox>(this, "GB4", 6, 156, 216, 69);
  GB4->setTitle(QStringLiteral("抽出条件の設定"));
  // The rows sit a little lower than designed, clear of the title the style draws above them.
  CB4 = Make<QCheckBox>(GB4, "CB4", 12, 20, 17, 17);
  dateEdits_[0] = Make<QLineEdit>(GB4, "Edit8", 40, 20, 40, 20);
  Make<QLabel>(GB4, "Label6", 84, 24, 12, 12, QStringLiteral("年"));
  dateEdits_[1] = Make<QLineEdit>(GB4, "Edit9", 100, 20, 24, 20);
  Make<QLabel>(GB4, "Label7", 128, 24, 12, 12, QStringLiteral("月"));
  dateEdits_[2] = Make<QLineEdit>(GB4, "Edit10", 144, 20, 24, 20);
  Make<QLabel>(GB4, "Label9", 172, 24, 34, 12, QStringLiteral("日から"));
  CB5 = Make<QCheckBox>(GB4, "CB5", 12, 44, 17, 17);
  dateEdits_[3] = Make<QLineEdit>(GB4, "Edit11", 40, 44, 40, 20);
  Make<QLabel>(GB4, "Label10", 84, 48, 12, 12, QStringLiteral("年"));
  dateEdits_[4] = Make<QLineEdit>(GB4, "Edit12", 104, 44, 24, 20);
  Make<QLabel>(GB4, "Label11", 128, 48, 12, 12, QStringLiteral("月"));
  dateEdits_[5] = Make<QLineEdit>(GB4, "Edit13", 144, 44, 24, 20);
  Make<QLabel>(GB4, "Label12", 172, 48, 34, 12, QStringLiteral("日まで"));

  Make<QLabel>(this, "Label8", 8, 232, 137, 12, QStringLiteral("抽出対象ファイルの拡張子"));
  Edit7 = Make<QLineEdit>(this, "Edit7", 6, 248, 216, 20);

  GB1 = Make<QGroupBox>(this, "GB1", 228, 8, 208, 180);
  GB1->setTitle(QStringLiteral("検索対象フォルダ"));
  LB1 = Make<FolderListBox>(GB1, "LB1", 8, 16, 192, 132);
  BtAdd = Make<QPushButton>(GB1, "BtAdd", 10, 152, 36, 20, QStringLiteral("追加"));
  BtDel = Make<QPushButton>(GB1, "BtDel", 50, 152, 36, 20, QStringLiteral("削除"));
  BtUp = Make<QPushButton>(GB1, "BtUp", 121, 152, 36, 20, QStringLiteral("↑上"));
  BtDown = Make<QPushButton>(GB1, "BtDown", 161, 152, 36, 20, QStringLiteral("↓下"));

  CB2 = Make<QCheckBox>(this, "CB2", 244, 192, 177, 17, QStringLiteral("空になったフォルダを削除する"));
  GB6 = Make<QGroupBox>(this, "GB6", 228, 208, 208, 32);
  RB1 = Make<QRadioButton>(GB6, "RB1", 12, 10, 52, 17, QStringLiteral("抽出"));
  RB0 = Make<QRadioButton>(GB6, "RB0", 64, 10, 52, 17, QStringLiteral("移動"));
  RB2 = Make<QRadioButton>(GB6, "RB2", 120, 10, 80, 17, QStringLiteral("複製+削除"));
  modeGroup_ = new QButtonGroup(this);
  for (QRadioButton* rb : {RB0, RB1, RB2}) modeGroup_->addButton(rb);
  RB0->setChecked(true);

  BtOption = Make<QPushButton>(this, "BtOption", 232, 244, 64, 25, QStringLiteral("詳細設定"));
  BtOption->setCheckable(true);
  BtExec = Make<QPushButton>(this, "BtExec", 304, 244, 64, 25, QStringLiteral("抽出開始"));
  BtEnd = Make<QPushButton>(this, "BtEnd", 372, 244, 64, 25, QStringLiteral("終了"));

  Panel1 = Make<QWidget>(this, "Panel1", 6, 276, 432, kPanelHeight);
  GB5 = Make<QGroupBox>(Panel1, "GB5", 8, 8, 193, 49);
  GB5->setTitle(QStringLiteral("ついでに削除"));
  Edit1 = Make<QLineEdit>(GB5, "Edit1", 8, 16, 177, 20);
  GB5->setEnabled(OptionsPanelFor(false).deleteAlsoEnabled);
  // The right column: the options of a run at the top, undo below them.
  CB6 = Make<QCheckBox>(Panel1, "CB6", 216, 8, 200, 17, QStringLiteral("実行前に確認する"));
  CB6->setToolTip(QStringLiteral("抽出開始を押すと、まず何が行われるかを一覧にして確認を求めます"));
  CB7 = Make<QCheckBox>(Panel1, "CB7", 216, 30, 200, 17, QStringLiteral("コピーを照合する"));
  CB7->setToolTip(QStringLiteral("コピーをディスクから読み直して元のファイルと比べ、一致したものだけを完了とします"));
  BtUndoLast = Make<QPushButton>(Panel1, "BtUndoLast", 216, 64, 150, 25, QStringLiteral("直前の抽出を元に戻す"));
  // The left column, below GB5: which date the range of 抽出条件の設定 is applied to.
  GB7 = Make<QGroupBox>(Panel1, "GB7", 8, 64, 193, 44);
  GB7->setTitle(QStringLiteral("抽出条件の日付"));
  RB3 = Make<QRadioButton>(GB7, "RB3", 12, 18, 80, 17, QStringLiteral("作成日時"));
  RB3->setToolTip(QStringLiteral("ファイルがこのディスクに作られた日時で選びます"));
  RB4 = Make<QRadioButton>(GB7, "RB4", 100, 18, 80, 17, QStringLiteral("撮影日時"));
  RB4->setToolTip(QStringLiteral("写真や動画に記録された撮影日時で選びます。記録のないファイルは作成日時と更新日時の早いほうで選びます"));
  if (!OptionsPanelFor(false).captureDateEnabled) {
    RB4->setEnabled(false);
    RB4->setToolTip(QStringLiteral("このプログラムは撮影日時を読めません"));
  }
  DateSourceButtons = {RB3, RB4};
  dateSourceGroup_ = new QButtonGroup(this);
  for (QRadioButton* rb : DateSourceButtons) dateSourceGroup_->addButton(rb);
  RB3->setChecked(true);
  // Below both columns: the order of serials and the folders of the destination.
  Label13 = Make<QLabel>(Panel1, "Label13", 8, 118, 64, 12, ToQt(ChoiceCaption(Choice::SerialOrder)));
  ComboBox1 = Make<QComboBox>(Panel1, "ComboBox1", 76, 114, 125, 20);
  ComboBox1->setToolTip(QStringLiteral("撮影順: 撮影日時（なければ作成日時と更新日時の早いほう）の順に連番を付けます。複数のフォルダにまたがっても日時の順になります"));
  Label14 = Make<QLabel>(Panel1, "Label14", 210, 118, 78, 12, ToQt(ChoiceCaption(Choice::FolderLayout)));
  ComboBox2 = Make<QComboBox>(Panel1, "ComboBox2", 292, 114, 124, 20);
  ComboBox2->setToolTip(QStringLiteral("日付のフォルダ（撮影日時、なければ作成日時と更新日時の早いほう）に分けて抽出します。フォルダ分割の件数は各日付フォルダの中で数えます"));
  CB8 = Make<QCheckBox>(Panel1, "CB8", 8, 142, 200, 17, ToQt(KeepCompanionsCaption()));
  CB8->setToolTip(ToQt(KeepCompanionsTip()));
  for (const Choice choice : {Choice::SerialOrder, Choice::FolderLayout}) {
    for (const std::string& text : ChoiceEntryTexts(choice)) List(choice)->addItem(ToQt(text));
  }
  // The row below the lists, right column.
  CB9 = Make<QCheckBox>(Panel1, "CB9", 216, 142, 200, 17, QStringLiteral("抽出先と同じ写真は除く"));
  CB9->setToolTip(QStringLiteral("抽出先のフォルダ（サブフォルダを含む）に中身がまったく同じファイルがあれば、元の場所に残して抽出しません"));

  // Keyboard order: the start and quit buttons first, then the groups top to bottom.
  QWidget* order[] = {BtExec, BtEnd, CB1, Edit2, Button4, Edit4, CB3, Edit3, Edit5, Edit6,
                      CB4, dateEdits_[0], dateEdits_[1], dateEdits_[2], CB5, dateEdits_[3],
                      dateEdits_[4], dateEdits_[5], Edit7, LB1, BtAdd, BtDel, BtUp, BtDown,
                      CB2, RB1, RB0, RB2, BtOption, RB3, RB4, ComboBox1, ComboBox2, CB8, CB9, CB6, CB7, BtUndoLast};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // Hidden while the window is compact: Tab passes over the panel's controls, and Space
  // cannot press one that the user does not see.
  Panel1->setVisible(OptionsPanelFor(false).shown);

  // Enter presses the focused button, as Space does.
  for (QPushButton* button : {Button4, BtAdd, BtDel, BtUp, BtDown, BtExec, BtEnd, BtUndoLast}) button->setAutoDefault(true);

  connect(CB1, &QCheckBox::clicked, this, &TForm1::CB1Click);
  connect(CB3, &QCheckBox::clicked, this, &TForm1::CB3Click);
  connect(BtOption, &QPushButton::clicked, this, &TForm1::BtOptionClick);
  connect(BtEnd, &QPushButton::clicked, this, &TForm1::BtEndClick);
  connect(BtExec, &QPushButton::clicked, this, &TForm1::BtExecClick);
  connect(BtAdd, &QPushButton::clicked, this, &TForm1::BtAddClick);
  connect(BtDel, &QPushButton::clicked, this, &TForm1::BtDelClick);
  connect(BtUp, &QPushButton::clicked, this, &TForm1::BtUpClick);
  connect(BtDown, &QPushButton::clicked, this, &TForm1::BtDownClick);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(BtUndoLast, &QPushButton::clicked, this, &TForm1::BtUndoLastClick);
  connect(LB1, &FolderListBox::pathsDropped, this,
          [this](const std::vector<std::string>& paths) { AddDroppedFolders(*this, paths); });
  connect(Edit2, &DestinationEdit::pathsDropped, this, [this](const std::vector<std::string>& paths) {
    const std::string dest = DestinationFromDrop(paths);
    if (!dest.empty()) SetText(EditField::Destination, dest);
  });
}

QCheckBox* TForm1::Box(CheckBox box) const {
  switch (box) {
    case CheckBox::Extract: return CB1;
    case CheckBox::RemoveEmptied: return CB2;
    case CheckBox::SerialNames: return CB3;
    case CheckBox::FromDate: return CB4;
    case CheckBox::ToDate: return CB5;
    case CheckBox::ConfirmFirst: return CB6;
    case CheckBox::VerifyCopies: return CB7;
    case CheckBox::KeepCompanions: return CB8;
    case CheckBox::SkipIdentical: return CB9;
  }
  return CB1;
}

QLineEdit* TForm1::Field(EditField field) const {
  switch (field) {
    case EditField::Destination: return Edit2;
    case EditField::Prefix: return Edit3;
    case EditField::FilesPerFolder: return Edit4;
    case EditField::Digits: return Edit5;
    case EditField::NextSerial: return Edit6;
    case EditField::Extensions: return Edit7;
    case EditField::FromYear: return dateEdits_[0];
    case EditField::FromMonth: return dateEdits_[1];
    case EditField::FromDay: return dateEdits_[2];
    case EditField::ToYear: return dateEdits_[3];
    case EditField::ToMonth: return dateEdits_[4];
    case EditField::ToDay: return dateEdits_[5];
  }
  return Edit2;
}

bool TForm1::IsChecked(CheckBox box) const { return Box(box)->isChecked(); }
void TForm1::SetChecked(CheckBox box, bool checked) { Box(box)->setChecked(checked); }

std::string TForm1::Text(EditField field) const {
  return field == EditField::Destination ? PathFromQt(Edit2->text()) : FromQt(Field(field)->text());
}

void TForm1::SetText(EditField field, const std::string& text) {
  QLineEdit* edit = Field(field);
  edit->setText(field == EditField::Destination ? PathToQt(text) : ToQt(text));
  edit->setCursorPosition(0);  // a long path shows from its start
}

bool TForm1::IsModeSelected(int mode) const {
  return mode >= 0 && mode < kModeCount && ModeButtons[static_cast<std::size_t>(mode)]->isChecked();
}

void TForm1::SelectMode(int mode) {
  if (mode >= 0 && mode < kModeCount) ModeButtons[static_cast<std::size_t>(mode)]->setChecked(true);
}

bool TForm1::IsDateSourceSelected(int source) const {
  return source >= 0 && source < kDateSourceCount && DateSourceButtons[static_cast<std::size_t>(source)]->isChecked();
}

void TForm1::SelectDateSource(int source) {
  if (source >= 0 && source < kDateSourceCount) DateSourceButtons[static_cast<std::size_t>(source)]->setChecked(true);
}

QComboBox* TForm1::List(Choice choice) const { return choice == Choice::SerialOrder ? ComboBox1 : ComboBox2; }

int TForm1::Chosen(Choice choice) const { return List(choice)->currentIndex(); }

void TForm1::Choose(Choice choice, int entry) {
  if (entry >= 0 && entry < ChoiceEntries(choice)) List(choice)->setCurrentIndex(entry);
}

int TForm1::FolderCount() const { return LB1->count(); }

std::string TForm1::FolderText(int index) const {
  const QListWidgetItem* item = LB1->item(index);
  return item != nullptr ? PathFromQt(item->text()) : std::string();
}

bool TForm1::FolderChecked(int index) const { return LB1->IsEntryChecked(index); }

void TForm1::AppendFolder(const std::string& text, bool checked) { LB1->Append(PathToQt(text), checked); }

void TForm1::SetStatusText(const std::string& text) {
  if (form2_ != nullptr) form2_->SetStatusText(ToQt(text));
}

void TForm1::SetFolderText(const std::string& text) {
  if (form2_ != nullptr) form2_->SetFolderText(PathToQt(text));
}

void TForm1::SetInitialValue(const std::string& text) { Edit6->setText(ToQt(text)); }
void TForm1::EnableStart() { BtExec->setEnabled(true); }
void TForm1::DisableStart() { BtExec->setEnabled(false); }

void TForm1::HideProgress() {
  if (form2_ != nullptr) form2_->hide();
}

void TForm1::SetProgressWindow(TForm2* form2) {
  form2_ = form2;
  connect(form2_, &TForm2::stopRequested, this, [this] { model_->RequestStop(); });
  form2_->poll = [this] { return model_->ProgressNow(); };
}

void TForm1::ShowProgress() {
  // One report at a time: the last run's goes when the next one starts.
  if (report_ != nullptr) report_->close();
  if (form2_ != nullptr) form2_->PlaceAndShow(frameGeometry().topLeft());
}

FormValues TForm1::Values() const {
  FormValues v;
  v.extract = CB1->isChecked();
  v.destination = PathFromQt(Edit2->text());
  v.filesPerFolder = FromQt(Edit4->text());
  v.serialNames = CB3->isChecked();
  v.prefix = FromQt(Edit3->text());
  v.digits = FromQt(Edit5->text());
  v.nextSerial = FromQt(Edit6->text());
  v.from = {CB4->isChecked(), FromQt(dateEdits_[0]->text()), FromQt(dateEdits_[1]->text()), FromQt(dateEdits_[2]->text())};
  v.to = {CB5->isChecked(), FromQt(dateEdits_[3]->text()), FromQt(dateEdits_[4]->text()), FromQt(dateEdits_[5]->text())};
  v.extensions = FromQt(Edit7->text());
  v.removeEmptied = CB2->isChecked();
  for (int mode = 0; mode < kModeCount; ++mode) {
    if (ModeButtons[static_cast<std::size_t>(mode)]->isChecked()) v.mode = mode;
  }
  v.confirmFirst = CB6->isChecked();
  v.verifyCopies = CB7->isChecked();
  v.keepCompanions = CB8->isChecked();
  v.skipIdentical = CB9->isChecked();
  v.dateSource = RB4->isChecked() ? 1 : 0;
  v.serialOrder = Chosen(Choice::SerialOrder);
  v.folderLayout = Chosen(Choice::FolderLayout);
  for (int i = 0; i < LB1->count(); ++i) v.folders.push_back({FolderText(i), FolderChecked(i)});
  return v;
}

void TForm1::ShowValues(const FormValues& v) {
  const auto show = [](QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);  // a long path shows from its start
  };
  CB1->setChecked(v.extract);
  show(Edit2, PathToQt(v.destination));
  show(Edit4, ToQt(v.filesPerFolder));
  CB3->setChecked(v.serialNames);
  show(Edit3, ToQt(v.prefix));
  show(Edit5, ToQt(v.digits));
  show(Edit6, ToQt(v.nextSerial));
  CB4->setChecked(v.from.on);
  show(dateEdits_[0], ToQt(v.from.year));
  show(dateEdits_[1], ToQt(v.from.month));
  show(dateEdits_[2], ToQt(v.from.day));
  CB5->setChecked(v.to.on);
  show(dateEdits_[3], ToQt(v.to.year));
  show(dateEdits_[4], ToQt(v.to.month));
  show(dateEdits_[5], ToQt(v.to.day));
  show(Edit7, ToQt(v.extensions));
  CB2->setChecked(v.removeEmptied);
  SelectMode(v.mode);
  CB6->setChecked(v.confirmFirst);
  CB7->setChecked(v.verifyCopies);
  CB8->setChecked(v.keepCompanions);
  CB9->setChecked(v.skipIdentical);
  SelectDateSource(v.dateSource);
  Choose(Choice::SerialOrder, v.serialOrder);
  Choose(Choice::FolderLayout, v.folderLayout);
  LB1->clear();
  for (const FolderEntry& folder : v.folders) AppendFolder(folder.text, folder.checked);
}

void TForm1::ShowEnabling(const ControlStates& states) {
  for (QWidget* w : {static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit4), static_cast<QWidget*>(Button4)}) {
    w->setEnabled(states.destinationFields);
  }
  for (QLineEdit* w : {Edit3, Edit5, Edit6}) w->setEnabled(states.serialFields);
  BtExec->setEnabled(states.start);
}

QWidget* TForm1::BoxOwner() {
  return report_ != nullptr && report_->isActiveWindow() ? static_cast<QWidget*>(report_) : this;
}

void TForm1::Tell(const Notice& notice) {
  QMessageBox box(notice.kind == Notice::Kind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                  ToQt(notice.title), ToQt(notice.text), QMessageBox::Ok, BoxOwner());
  if (!notice.name.empty()) box.setObjectName(QString::fromStdString(notice.name));
  if (!notice.details.empty()) box.setDetailedText(ToQt(notice.details));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

bool TForm1::Ask(const Question& question) {
  QMessageBox box(question.warning ? QMessageBox::Warning : QMessageBox::Question, ToQt(question.title),
                  ToQt(question.text), QMessageBox::Yes | QMessageBox::No, BoxOwner());
  if (!question.name.empty()) box.setObjectName(QString::fromStdString(question.name));
  if (!question.yes.empty()) box.button(QMessageBox::Yes)->setText(ToQt(question.yes));
  if (!question.no.empty()) box.button(QMessageBox::No)->setText(ToQt(question.no));
  if (question.noIsDefault) box.setDefaultButton(QMessageBox::No);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  return box.exec() == QMessageBox::Yes;
}

void TForm1::ShowReport(const ReportTexts& texts) {
  if (report_ != nullptr) report_->close();
  OpenReport(new RunReport(texts, this));
}

void TForm1::ShowShortReport(const ShortReportTexts& texts) {
  if (report_ != nullptr) report_->close();
  OpenReport(new RunReport(texts, this));
}

void TForm1::ShowReportUndone(const std::string& journal, const std::string& summary) {
  if (report_ == nullptr || report_->Journal() != journal) return;
  report_->Summary->setText(ToQt(summary));
  report_->BtUndo->setEnabled(false);
}

void TForm1::OpenReport(RunReport* report) {
  report_ = report;
  connect(report_, &RunReport::Closing, this,
          [this](QSize size) { model_->KeepSize(ListWindow::Report, WindowSize{size.width(), size.height()}); });
  connect(report_->BtUndo, &QPushButton::clicked, this, [this, report = report_] {
    if (model_->UndoWithQuestion(report->Journal())) report->BtUndo->setEnabled(false);
  });
  report_->move(frameGeometry().topLeft() + QPoint(40, 40));
  KeepWithinScreen(report_);
  report_->show();
}

bool TForm1::ShowPreview(const PreviewTexts& texts) {
  PreviewDialog dialog(texts, this);
  const bool run = dialog.exec() == QDialog::Accepted;
  model_->KeepSize(ListWindow::Plan, WindowSize{dialog.width(), dialog.height()});
  // The keys come back to this window, whichever the system would have chosen.
  activateWindow();
  return run;
}

void TForm1::Post(std::function<void()> action) { QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection); }

void TForm1::CB1Click() { model_->CheckMarksChanged(); }
void TForm1::CB3Click() { model_->CheckMarksChanged(); }

void TForm1::BtOptionClick() {
  const bool shown = OptionsPanelFor(BtOption->isChecked()).shown;
  Panel1->setVisible(shown);
  setFixedSize(kClientWidth, shown ? kExpandedHeight : kCompactHeight);
  // Opened out, the window may reach below the screen's work area (a small screen at a
  // large scale): it moves up.
  if (screen() != nullptr) {
    const QRect frame = frameGeometry();
    const QRect work = screen()->availableGeometry();
    const ScreenRect kept = KeptInWorkArea({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                                           {work.left(), work.top(), work.right() + 1, work.bottom() + 1});
    if (kept.left != frame.left() || kept.top != frame.top()) move(kept.left, kept.top);
  }
}

void TForm1::BtEndClick() { close(); }

void TForm1::BtExecClick() { model_->Start(); }

void TForm1::BtAddClick() {
  const QString chosen =
      pickFolder(QStringLiteral("抽出対象フォルダの設定"), PathToQt(AddPickerStart(*this, LB1->currentRow())));
  if (!chosen.isEmpty()) AddFolder(*this, PathFromQt(chosen));
}

void TForm1::BtDelClick() { LB1->RemoveSelected(); }
void TForm1::BtUpClick() { LB1->MoveSelected(-1); }
void TForm1::BtDownClick() { LB1->MoveSelected(+1); }

void TForm1::Button4Click() {
  const QString chosen =
      pickFolder(QStringLiteral("抽出先フォルダの設定"), PathToQt(PickerStart(Text(EditField::Destination))));
  if (!chosen.isEmpty()) SetText(EditField::Destination, PathFromQt(chosen));
}

void TForm1::BtUndoLastClick() { model_->UndoLast(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // FormClose: the run stops after the file in progress, its completion (the next serial
  // in Edit6) is applied while waiting, and only then are the settings saved.
  if (report_ != nullptr) report_->close();
  model_->Close();
  event->accept();
}

}  // namespace zelmor
