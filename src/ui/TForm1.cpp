/*
 * Builds the main window from a table of control descriptions and acts as the view of MainModel.
 * Clicks and drops go to the model through the connections made in Connect; this class in turn
 * reads and shows values, asks questions, picks folders and opens the preview and the report for
 * it. Widgets are stored at the index of their description, which is how one is found from the
 * other. The controls must exist before the model is made, because it shows the settings at once,
 * and the model must end before they go.
 */
#include "ui/TForm1.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include "model/MainRules.h"
#include "model/WindowTexts.h"
#include "ui/PreviewDialog.h"
#include "ui/RunReport.h"
#include "ui/TForm2.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string FromQt(const QString& s) { return s.toStdString(); }

// Folder paths are file-system bytes; they travel through the window in the locale's
// file-name encoding.
QString PathToQt(const std::string& s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
// Reverses PathToQt. A path needs this pair and not ToQt and FromQt, which take the bytes for
// UTF-8 whatever the locale's encoding is.
std::string PathFromQt(const QString& s) {
  const QByteArray bytes = QFile::encodeName(s);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The widget of a control's kind, with its caption.
QWidget* MakeWidget(const ControlDescription& c, QWidget* parent) {
  const QString caption = ToQt(c.caption);
  switch (c.kind) {
    case ControlKind::Frame: {
      auto* frame = new QGroupBox(parent);
      frame->setTitle(caption);
      return frame;
    }
    case ControlKind::Panel: return new QWidget(parent);
    case ControlKind::Caption: {
      auto* label = new QLabel(caption, parent);
      if (c.alignRight) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return label;
    }
    case ControlKind::CheckBox: return new QCheckBox(caption, parent);
    case ControlKind::RadioButton: return new QRadioButton(caption, parent);
    case ControlKind::Field: {
      // Edit2 is later fetched by a cast to DestinationEdit, so its description must be both
      // read-only and marked as holding paths. Otherwise a plain QLineEdit is made here and the
      // cast gives null.
      QLineEdit* field = c.readOnly && c.holdsPaths ? new DestinationEdit(parent) : new QLineEdit(parent);
      field->setReadOnly(c.readOnly);
      return field;
    }
    case ControlKind::Button:
    case ControlKind::ToggleButton: {
      auto* button = new QPushButton(caption, parent);
      // A toggle button keeps its pressed state, which BtOptionClick reads to tell whether the
      // panel is to be open.
      button->setCheckable(c.kind == ControlKind::ToggleButton);
      // Enter presses the focused button, as Space does.
      button->setAutoDefault(c.kind == ControlKind::Button);
      return button;
    }
    case ControlKind::FolderList: return new FolderListBox(parent);
    case ControlKind::ChoiceList: {
      auto* list = new QComboBox(parent);
      for (const std::string& entry : c.entries) list->addItem(ToQt(entry));
      return list;
    }
  }
  return new QWidget(parent);
}

}  // namespace

TForm1::TForm1(QWidget* parent, fs::FileSystem* fs, const std::string& settingsFolder) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  // The version shown is this program's own, from the build.
  setWindowTitle(ToQt(MainWindowTitle()));
  setFont(WindowFont());
  BuildControls();
  // The connections may come before the model: their lambdas look up model_ only when a signal
  // arrives.
  Connect();
  setFixedSize(kMainClientWidth, kMainCompactHeight);
  move(kMainWindowLeft, kMainWindowTop);

  // PickFolder goes through this member, so another chooser can be put in its place. A cancelled
  // dialog returns an empty string, which PickFolder passes on as an empty path.
  pickFolder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };

  // Reads the settings file and shows it, the enabled states following it.
  model_ = std::make_unique<MainModel>(*this, fs, settingsFolder);
}

// The model's run ends, and its last hand-offs are served, while every control still exists.
TForm1::~TForm1() { model_.reset(); }

void TForm1::BuildControls() {
  const std::vector<ControlDescription>& controls = MainWindowControls();
  // Sized at once because the slots are filled out of order: slot i belongs to description i, and
  // Widget relies on that.
  widgets_.assign(controls.size(), nullptr);
  // The frames and the panel first, each before what lies in it; then the rest, in the
  // order described, each on top of its frame.
  std::vector<std::size_t> order;
  // Two passes over the table. For a button, a frame, a panel and a caption, in that order, the
  // result is 1, 2, 0, 3: the containers come first and each group keeps its own order.
  for (const bool containers : {true, false}) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const bool container = controls[i].kind == ControlKind::Frame || controls[i].kind == ControlKind::Panel;
      if (container == containers) order.push_back(i);
    }
  }
  std::vector<QButtonGroup*> groups;
  // A field is told apart by the function that gives access to it. Entry k here belongs to the
  // button group at k in groups, so both lists must grow together.
  std::vector<int& (*)(FormValues&)> grouped;
  for (const std::size_t i : order) {
    const ControlDescription& c = controls[i];
    // The container's widget must have been made by now, or the parent would be null. A container
    // that lies in another one must therefore be described after it.
    QWidget* parent = c.in.empty() ? this : Widget(MainWindowControl(c.in));
    QWidget* widget = MakeWidget(c, parent);
    widget->setObjectName(QString::fromStdString(c.name));
    if (!c.tip.empty()) widget->setToolTip(ToQt(c.tip));
    widget->setEnabled(c.enabled);
    // A caption wider than its designed box would be cut in this face; the box grows.
    DesignedRect place = PlaceInContainer(c);
    if (c.kind == ControlKind::Caption || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
      // The width only grows: a box of 60 whose caption needs 72 becomes 72 wide, while one of 90
      // stays at 90.
      place.w = std::max(place.w, widget->sizeHint().width());
    }
    widget->setGeometry(place.x, place.y, place.w, place.h);
    // Stands on its frame's edge as the frame's caption.
    if (!c.captionOf.empty()) widget->setAutoFillBackground(true);
    // The radio buttons of one field select one value among them.
    if (c.kind == ControlKind::RadioButton) {
      // Radio buttons bound to fields a, b, a make two groups, and the third button joins the
      // first group. Without groups of their own, buttons of different fields in one frame would
      // uncheck each other.
      const auto at = std::find(grouped.begin(), grouped.end(), c.bound.number);
      if (at == grouped.end()) {
        grouped.push_back(c.bound.number);
        groups.push_back(new QButtonGroup(this));
      }
      groups[static_cast<std::size_t>(std::find(grouped.begin(), grouped.end(), c.bound.number) - grouped.begin())]
          ->addButton(qobject_cast<QRadioButton*>(widget));
    }
    widgets_[i] = widget;
  }
  // The keyboard order is the order described.
  QWidget* previous = nullptr;
  // Consecutive controls that take the focus are chained in pairs: A, B, C gives A to B and then B
  // to C. This needs all widgets to exist, so it cannot be done in the loop above.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (!controls[i].TakesFocus()) continue;
    if (previous != nullptr) setTabOrder(previous, widgets_[i]);
    previous = widgets_[i];
  }

  Edit2 = qobject_cast<DestinationEdit*>(Widget(MainWindowControl("Edit2")));
  Edit6 = qobject_cast<QLineEdit*>(Widget(MainWindowControl("Edit6")));
  LB1 = qobject_cast<FolderListBox*>(Widget(MainWindowControl("LB1")));
  BtExec = qobject_cast<QPushButton*>(Widget(MainWindowControl("BtExec")));
  BtOption = qobject_cast<QPushButton*>(Widget(MainWindowControl("BtOption")));
  Panel1 = Widget(MainWindowControl("Panel1"));
  // Hidden while the window is compact: Tab passes over the panel's controls, and Space
  // cannot press one that the user does not see.
  Panel1->setVisible(OptionsPanelFor(false).shown);
}

void TForm1::Connect() {
  const auto button = [this](const char* name) { return qobject_cast<QAbstractButton*>(Widget(MainWindowControl(name))); };
  for (const char* box : {"CB1", "CB3"}) {
    // The clicked signal comes from the user's action and not from setChecked, so showing values
    // from the model does not call back into it.
    connect(button(box), &QAbstractButton::clicked, this, [this] { model_->CheckMarksChanged(); });
  }
  connect(BtOption, &QPushButton::clicked, this, &TForm1::BtOptionClick);
  // Goes through close so that closeEvent runs, as it does when the window is closed by its frame.
  connect(button("BtEnd"), &QAbstractButton::clicked, this, &QWidget::close);
  connect(BtExec, &QPushButton::clicked, this, [this] { model_->Start(); });
  connect(button("BtAdd"), &QAbstractButton::clicked, this, [this] { model_->AddFolder(); });
  connect(button("BtDel"), &QAbstractButton::clicked, this, [this] { model_->RemoveFolder(); });
  // The sign is the direction in the list: -1 moves the folder towards the start, +1 towards the
  // end.
  connect(button("BtUp"), &QAbstractButton::clicked, this, [this] { model_->MoveFolder(-1); });
  connect(button("BtDown"), &QAbstractButton::clicked, this, [this] { model_->MoveFolder(+1); });
  connect(button("Button4"), &QAbstractButton::clicked, this, [this] { model_->PickDestination(); });
  connect(button("BtUndoLast"), &QAbstractButton::clicked, this, [this] { model_->UndoLast(); });
  connect(LB1, &FolderListBox::pathsDropped, this,
          [this](const std::vector<std::string>& paths) { model_->DropOnFolderList(paths); });
  connect(Edit2, &DestinationEdit::pathsDropped, this,
          [this](const std::vector<std::string>& paths) { model_->DropOnDestination(paths); });
}

// Finds the index from the address of the description, so the argument must be a reference into
// the table itself and never a copy. The third description, for example, gives index 2; an index
// outside the table makes at() throw.
QWidget* TForm1::Widget(const ControlDescription& control) const {
  const std::vector<ControlDescription>& controls = MainWindowControls();
  return widgets_.at(static_cast<std::size_t>(&control - controls.data()));
}

// Fills just the member that suits the control's kind and leaves the others at their defaults.
// Buttons, captions and containers give a wholly default value.
ControlValue TForm1::Read(const ControlDescription& c) const {
  ControlValue value;
  QWidget* widget = Widget(c);
  switch (c.kind) {
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: value.checked = qobject_cast<QAbstractButton*>(widget)->isChecked(); break;
    case ControlKind::Field: {
      const QString text = qobject_cast<QLineEdit*>(widget)->text();
      value.text = c.holdsPaths ? PathFromQt(text) : FromQt(text);
      break;
    }
    case ControlKind::ChoiceList: value.entry = qobject_cast<QComboBox*>(widget)->currentIndex(); break;
    case ControlKind::FolderList:
      for (int i = 0; i < FolderCount(); ++i) value.folders.push_back({FolderText(i), FolderChecked(i)});
      break;
    default: break;
  }
  return value;
}

// The counterpart of Read: it takes from the value the member that suits the control's kind and
// ignores the rest.
void TForm1::Show(const ControlDescription& c, const ControlValue& value) {
  QWidget* widget = Widget(c);
  switch (c.kind) {
    case ControlKind::CheckBox: qobject_cast<QAbstractButton*>(widget)->setChecked(value.checked); break;
    case ControlKind::RadioButton:
      // Its group unchecks the others.
      if (value.checked) qobject_cast<QAbstractButton*>(widget)->setChecked(true);
      break;
    case ControlKind::Field: {
      auto* field = qobject_cast<QLineEdit*>(widget);
      field->setText(c.holdsPaths ? PathToQt(value.text) : ToQt(value.text));
      field->setCursorPosition(0);  // a long path shows from its start
      break;
    }
    case ControlKind::ChoiceList: {
      auto* list = qobject_cast<QComboBox*>(widget);
      // An entry outside the list, such as 3 in a list of three, leaves the present choice as it
      // is.
      if (value.entry >= 0 && value.entry < list->count()) list->setCurrentIndex(value.entry);
      break;
    }
    case ControlKind::FolderList: ShowFolders(value.folders, -1); break;
    default: break;
  }
}

int TForm1::FolderCount() const { return LB1->count(); }

std::string TForm1::FolderText(int index) const {
  const QListWidgetItem* item = LB1->item(index);
  return item != nullptr ? PathFromQt(item->text()) : std::string();
}

bool TForm1::FolderChecked(int index) const { return LB1->IsEntryChecked(index); }

// The selection is asked first because a list can have a current row while no row is selected;
// that case must count as -1 too.
int TForm1::SelectedFolder() const { return LB1->selectedItems().isEmpty() ? -1 : LB1->currentRow(); }

// Replaces the whole list, so the selected index counts in the new entries. It is set after they
// are added, and -1 leaves no row current.
void TForm1::ShowFolders(const std::vector<FolderEntry>& folders, int selected) {
  LB1->clear();
  for (const FolderEntry& folder : folders) LB1->Append(PathToQt(folder.text), folder.checked);
  LB1->setCurrentRow(selected);
}

void TForm1::ShowDestination(const std::string& destination) { Show(MainWindowControl("Edit2"), ControlValue{false, destination, 0, {}}); }

std::string TForm1::PickFolder(const std::string& title, const std::string& start) {
  return PathFromQt(pickFolder(ToQt(title), PathToQt(start)));
}

// Until SetProgressWindow has been called there is no progress window, and the text is dropped.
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

// Ties the progress window to the model both ways: its stop request goes to the model, and its
// poll function fetches the model's present progress. Each call adds a connection, so a window
// should be given once; it must not be null.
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

// Starts from default values and lets each bound control put in its part, so a field with no
// control bound to it keeps its default.
FormValues TForm1::Values() const {
  FormValues values;
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.bound.Bound()) TakeControl(c, Read(c), values);
  }
  return values;
}

void TForm1::ShowValues(const FormValues& values) {
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.bound.Bound()) Show(c, ShownIn(c, values));
  }
}

void TForm1::ShowEnabling(const ControlStates& states) {
  for (const ControlDescription& c : MainWindowControls()) {
    // Controls that are marked as governing themselves are passed over and keep the state they
    // were given elsewhere.
    if (c.enabledBy != EnabledBy::Itself) Widget(c)->setEnabled(EnabledFor(c, states));
  }
}

// A message box belongs to the report when the user is working there, so it opens over that window
// and not behind it.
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
  // Texts left empty in the question keep Qt's standard captions on the buttons.
  if (!question.yes.empty()) box.button(QMessageBox::Yes)->setText(ToQt(question.yes));
  if (!question.no.empty()) box.button(QMessageBox::No)->setText(ToQt(question.no));
  if (question.noIsDefault) box.setDefaultButton(QMessageBox::No);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Blocks until the user answers. Esc counts as No here, so dismissing the box never gives
  // consent.
  return box.exec() == QMessageBox::Yes;
}

void TForm1::ShowReport(const ReportTexts& texts) {
  // The old report closes before the new one opens; its Closing signal hands its size to the model
  // on the way.
  if (report_ != nullptr) report_->close();
  OpenReport(new RunReport(texts, this));
}

void TForm1::ShowShortReport(const ShortReportTexts& texts) {
  if (report_ != nullptr) report_->close();
  OpenReport(new RunReport(texts, this));
}

void TForm1::ShowReportUndone(const std::string& journal, const std::string& summary) {
  // The undone run need not be the one on show, so the journals are compared and a report of
  // another run is left untouched.
  if (report_ == nullptr || report_->Journal() != journal) return;
  report_->Summary->setText(ToQt(summary));
  report_->BtUndo->setEnabled(false);
}

void TForm1::OpenReport(RunReport* report) {
  report_ = report;
  connect(report_, &RunReport::Closing, this,
          [this](QSize size) { model_->KeepSize(ListWindow::Report, WindowSize{size.width(), size.height()}); });
  // The lambda keeps the report it was made for, so a click undoes the run of the window that
  // holds the button. The button stays enabled when the undo did not take place, and can then be
  // pressed again.
  connect(report_->BtUndo, &QPushButton::clicked, this, [this, report = report_] {
    if (model_->UndoWithQuestion(report->Journal())) report->BtUndo->setEnabled(false);
  });
  // Set off from the main window so that both can be seen: a main frame at 100, 80 puts the report
  // at 140, 120. The move comes before KeepWithinScreen, which corrects the position if it reaches
  // outside the work area.
  report_->move(frameGeometry().topLeft() + QPoint(40, 40));
  KeepWithinScreen(report_);
  report_->show();
}

bool TForm1::ShowPreview(const PreviewTexts& texts) {
  PreviewDialog dialog(texts, this);
  const bool run = dialog.exec() == QDialog::Accepted;
  // The dialog lives on the stack and is merely hidden after exec, so its size can still be read.
  // It is kept whether the user accepted or cancelled.
  model_->KeepSize(ListWindow::Plan, WindowSize{dialog.width(), dialog.height()});
  // The keys come back to this window, whichever the system would have chosen.
  activateWindow();
  return run;
}

// The action is queued and runs later in the window's own thread, from its event loop, so other
// threads may call this. It never runs inside the call, and actions still waiting when the window
// is destroyed are dropped.
void TForm1::Post(std::function<void()> action) { QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection); }

void TForm1::BtOptionClick() {
  // By the time clicked arrives the button has already changed its state, so isChecked tells the
  // state wanted now.
  const bool shown = OptionsPanelFor(BtOption->isChecked()).shown;
  Panel1->setVisible(shown);
  setFixedSize(kMainClientWidth, shown ? kMainExpandedHeight : kMainCompactHeight);
  // Opened out, the window may reach below the screen's work area (a small screen at a
  // large scale): it moves up.
  if (screen() != nullptr) {
    const QRect frame = frameGeometry();
    const QRect work = screen()->availableGeometry();
    // QRect's right and bottom name the last pixel inside, while the edges passed here lie one
    // past it: a work area 1920 wide from 0 has right() 1919 and is passed as 1920.
    const ScreenRect kept = KeptInWorkArea({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                                           {work.left(), work.top(), work.right() + 1, work.bottom() + 1});
    if (kept.left != frame.left() || kept.top != frame.top()) move(kept.left, kept.top);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // FormClose: the run stops after the file in progress, its completion (the next serial
  // in Edit6) is applied while waiting, and only then are the settings saved.
  if (report_ != nullptr) report_->close();
  model_->Close();
  event->accept();
}

}  // namespace zelmor
