#include "platform/ui/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/db/DatabaseError.h"
#include "platform/os/Text.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/NoDisplay.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ShortcutStyle.h"

namespace {

// The borders whose window keeps the size the program gives it.
bool KeepsItsSize(TBorderStyle style) { return style == bsDialog || style == bsToolWindow; }

// The main form's dialog border: a window of its own in the task list, a
// title with the system menu, minimise and close, and no maximise.
constexpr Qt::WindowFlags MainDialogFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                            Qt::WindowCloseButtonHint;

}  // namespace

TForm::TForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setLayoutDirection(Qt::RightToLeft);
  setAutoFillBackground(true);
  ApplyWindowFlags();
}

TForm::~TForm() {
  if (FModalLoop != nullptr) FModalLoop->exit(mrCancel);
}

std::u16string TForm::Caption() const { return FromQString(windowTitle()); }
void TForm::SetCaption(const std::u16string& caption) { setWindowTitle(ToQString(caption)); }

void TForm::SetBorderStyle(TBorderStyle style) {
  const bool keptSize = KeepsItsSize(FBorderStyle);
  FBorderStyle = style;
  ApplyWindowFlags();
  if (KeepsItsSize(style)) {
    setFixedSize(size());
  } else if (keptSize) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::SetClientSize(int32_t width, int32_t height) { ApplySize(width, height); }

void TForm::ApplySize(int32_t width, int32_t height) {
  if (KeepsItsSize(FBorderStyle))
    setFixedSize(width, height);
  else
    resize(width, height);
}

void TForm::SetStayOnTop(bool onTop) {
  FStayOnTop = onTop;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  bool visible = isVisible();
  Qt::WindowFlags flags = Qt::Window;
  switch (FBorderStyle) {
    case bsSizeable: break;
    case bsDialog: flags = FMainForm ? MainDialogFlags : Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint; break;
    case bsToolWindow: flags = Qt::Tool; break;
    case bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
  }
  if (FStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  if (visible) show();
}

void TForm::SetColor(TColor color) {
  FColor = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  setPalette(palette);
}

void TForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  move(left, top);
  ApplySize(width, height);
}

void TForm::PlaceOnScreen() {
  if (FPlaced) return;
  FPlaced = true;
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect work = screen->availableGeometry();
  QSize size = frameGeometry().size().expandedTo(this->size());
  if (FPosition == poScreenCenter)
    move(work.left() + (work.width() - size.width()) / 2, work.top() + (work.height() - size.height()) / 2);
  else if (FPosition == poBottomRight)
    move(work.right() + 1 - size.width(), work.bottom() + 1 - size.height());
}

void TForm::Show() {
  // Placed once shown, when the window's frame is known.
  show();
  PlaceOnScreen();
  // The offscreen platform of the tests has no stacking order.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

TModalResult TForm::ShowModal() {
  if (FModalLoop != nullptr) return mrNone;
  FModalResult = mrNone;
  Qt::WindowModality oldModality = windowModality();
  setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  FModalLoop = &loop;
  // A handler of OnShow may already have ended the run.
  if (FModalResult == mrNone && isVisible()) loop.exec();
  FModalLoop = nullptr;
  hide();
  setWindowModality(oldModality);
  return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(TModalResult result) {
  FModalResult = result;
  if (result != mrNone && FModalLoop != nullptr) Close();
}

void TForm::Close() { QWidget::close(); }

bool TForm::event(QEvent* event) {
  // Shown while a modal window runs, or a modal window opened over it.
  if (event->type() == QEvent::WindowBlocked && FNeverBlocked && isVisible()) FollowModalWindow();
  // A window manager that maximises a window of fixed size anyway would
  // leave its layout in a corner: it goes back to its own size.
  if (event->type() == QEvent::WindowStateChange && KeepsItsSize(FBorderStyle) &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0)
    QTimer::singleShot(0, this, [this] {
      setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    });
  return QWidget::event(event);
}

void TForm::FollowModalWindow() {
  QWindow* own = windowHandle();
  if (own == nullptr) return;
  QObject::disconnect(FModalWatch);
  QWindow* modal = QGuiApplication::modalWindow();
  // A box opened from this window blocks it as its own child.
  if (modal == own || (modal != nullptr && own->isAncestorOf(modal, QWindow::IncludeTransients))) return;
  own->setTransientParent(modal);
  // Qt asks afresh at every click whether the newest modal window is this
  // one's ancestor: once the followed one hides, the next takes its place
  // (once it is off Qt's list of modal windows).
  if (modal != nullptr)
    FModalWatch = QObject::connect(modal, &QWindow::visibleChanged, this, [this] { FollowModalWindow(); },
                                   Qt::QueuedConnection);
}

void TForm::showEvent(QShowEvent* event) {
  if (FNeverBlocked) FollowModalWindow();
  QWidget::showEvent(event);
  if (OnShow) OnShow(*this);
}

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (OnHide) OnHide(*this);
  if (FModalLoop != nullptr) FModalLoop->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  TCloseAction action = caHide;
  if (canClose && OnClose) OnClose(*this, action);
  if (!canClose || action == caNone) {
    if (FModalLoop != nullptr) FModalResult = mrNone;
    event->ignore();
    return;
  }
  if (action == caMinimize) {
    event->ignore();
    showMinimized();
    return;
  }
  event->accept();
  if (FModalLoop != nullptr && FModalResult == mrNone) FModalResult = mrCancel;
  if (action == caFree && !FOwnedByApplication) deleteLater();
}

namespace {

// The language of Qt's own texts, and the catalogs of the modules whose
// dialogs and buttons the programs show.
constexpr char QtTranslationLanguage[] = "fa";
constexpr const char* QtTranslationCatalogs[] = {"qtbase", "qtmultimedia"};

// The text of the error box's code line.
constexpr char16_t ErrorCodeLabel[] = u"کد خطا: ";

struct TButtonText {
  TMsgDlgBtn Button;
  const char16_t* Text;
  TModalResult Result;
};

// The Persian captions of the buttons and what each answers.
constexpr TButtonText ButtonTexts[] = {
    {mbYes, u"بله", mrYes},          {mbNo, u"خیر", mrNo},           {mbOK, u"تایید", mrOk},
    {mbCancel, u"انصراف", mrCancel}, {mbAbort, u"توقف", mrAbort},    {mbRetry, u"تلاش دوباره", mrRetry},
    {mbIgnore, u"چشم پوشی", mrIgnore}, {mbAll, u"همه", mrAll},      {mbNoToAll, u"خیر برای همه", mrNoToAll},
    {mbYesToAll, u"بله برای همه", mrYesToAll}, {mbHelp, u"راهنما", mrHelp}, {mbClose, u"بستن", mrClose},
};

TModalResult ShowMessageBox(const TMessageBoxRequest& request) {
  QMessageBox box(MessageBoxIcon(request.Type), QString(), ToQString(request.Text));
  box.setLayoutDirection(Qt::RightToLeft);
  std::vector<std::pair<QAbstractButton*, TModalResult>> answers;
  for (const TButtonText& button : ButtonTexts)
    if (request.Buttons.Contains(button.Button))
      answers.emplace_back(box.addButton(ToQString(button.Text), QMessageBox::AcceptRole), button.Result);
  if (answers.empty()) answers.emplace_back(box.addButton(ToQString(u"تایید"), QMessageBox::AcceptRole), mrOk);
  box.exec();
  for (const auto& [button, result] : answers)
    if (box.clickedButton() == button) return result;
  return SilentAnswer(request.Buttons);
}

}  // namespace

namespace {

// The Persian words of the field value kinds the dataset framework names.
std::u16string ValueKindText(const std::string& kind) {
  if (kind == "integer") return u"عدد صحیح";
  if (kind == "floating point") return u"عدد";
  if (kind == "boolean") return u"مقدار درست یا نادرست";
  return u"مقدار";
}

// A conversion error's message starts with the text it could not convert,
// in single quotes.
std::optional<std::string> QuotedValue(const std::string& message) {
  constexpr std::string_view Ending = "' is not a valid ";
  const size_t end = message.find(Ending);
  if (message.empty() || message.front() != '\'' || end == std::string::npos) return std::nullopt;
  return message.substr(1, end - 1);
}

constexpr char16_t PictureErrorMessage[] = u"فایل تصویر خوانده یا ذخیره نشد؛ یک تصویر معتبر انتخاب نمایید";
constexpr char16_t InvalidValueMessage[] = u"مقدار وارد شده معتبر نیست";

// A character the field cannot keep, shown as itself (a lone surrogate
// has no form of its own and shows as its code).
std::u16string CharacterText(char32_t character) {
  if (character < 0x10000) {
    if (character >= 0xD800 && character < 0xE000) return AnsiToWide(CodePointText(character));
    return std::u16string(1, char16_t(character));
  }
  const char32_t rest = character - 0x10000;
  return {char16_t(0xD800 + (rest >> 10)), char16_t(0xDC00 + (rest & 0x3FF))};
}

}  // namespace

std::u16string CharacterRefusal(const EFieldCharacterError& error) {
  return u"نویسهٔ «" + CharacterText(error.Character) + u"» در «" + error.FieldName + u"» نگه داشته نمی‌شود";
}

std::u16string UserMessage(const std::exception& error) {
  if (const auto* field = dynamic_cast<const EFieldValueError*>(&error))
    return u"«" + field->Value + u"» برای «" + field->FieldName + u"» " + ValueKindText(field->Kind) +
           u" معتبری نیست";
  if (const auto* lost = dynamic_cast<const EFieldCharacterError*>(&error))
    return CharacterRefusal(*lost) + u"؛ آن را پاک کنید یا نویسهٔ دیگری به جایش بنویسید";
  if (dynamic_cast<const EInvalidGraphic*>(&error) != nullptr) return PictureErrorMessage;
  if (const auto* conversion = dynamic_cast<const EConvertError*>(&error)) {
    const std::optional<std::string> value = QuotedValue(conversion->Message());
    return value ? u"«" + AnsiToWide(*value) + u"» " + InvalidValueMessage : std::u16string(InvalidValueMessage);
  }
  const auto* platformError = dynamic_cast<const Exception*>(&error);
  // The platform's messages are in the engine's code page; others are UTF-8.
  return platformError != nullptr ? AnsiToWide(platformError->Message()) : Utf8ToWide(error.what());
}

QMessageBox::Icon MessageBoxIcon(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

std::u16string ErrorBoxText(const std::u16string& message, std::optional<int32_t> code) {
  if (!code) return message;
  std::string number = std::to_string(*code);
  return message + u"\n" + ErrorCodeLabel + std::u16string(number.begin(), number.end());
}

TApplication::TApplication(int& argc, char** argv) : FScope(*this) {
  if (QApplication::instance() == nullptr) {
    TNoDisplayReport noDisplay(argc > 0 ? argv[0] : nullptr);
    FOwnedApplication = std::make_unique<QApplication>(argc, argv);
  }
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallQtTranslations();
  InstallShortcutStyle();
}

void TApplication::InstallQtTranslations() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalog : QtTranslationCatalogs) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLatin1String(catalog) + QLatin1Char('_') + QLatin1String(QtTranslationLanguage), folder))
      continue;
    QCoreApplication::installTranslator(translator.get());
    FTranslators.push_back(std::move(translator));
  }
}

TApplication::~TApplication() {
  // Forms go before the QApplication they live in.
  FForms.clear();
  for (const std::unique_ptr<QTranslator>& translator : FTranslators) QCoreApplication::removeTranslator(translator.get());
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* created = form.get();
  created->FOwnedByApplication = true;
  FForms.push_back(std::move(form));
  if (FMainForm == nullptr) {
    FMainForm = created;
    created->FMainForm = true;
    // Only a dialog border differs for the main form.
    if (created->FBorderStyle == bsDialog) created->ApplyWindowFlags();
  }
  if (created->OnCreate) created->OnCreate(*created);
}

void TApplication::Run() {
  if (FTerminated || FMainForm == nullptr) return;
  QEventLoop loop;
  QObject::connect(qApp, &QApplication::aboutToQuit, &loop, &QEventLoop::quit);
  auto previous = FMainForm->OnHide;
  FMainForm->OnHide = [&loop, previous](TForm& form) {
    if (previous) previous(form);
    // A minimised window is sent a hide event too but stays visible (it
    // comes back on restore): only a window that was closed or hidden ends
    // the program.
    if (!form.isVisible()) loop.quit();
  };
  FMainForm->Show();
  if (!FTerminated) loop.exec();
  FMainForm->OnHide = previous;
}

void TApplication::Terminate() {
  FTerminated = true;
  if (FMainForm != nullptr && FMainForm->isVisible()) FMainForm->hide();
}

void TApplication::Minimize() {
  if (FMinimized) return;
  FMinimized = true;
  if (FMainForm != nullptr) FMainForm->showMinimized();
  if (OnMinimize) OnMinimize();
}

void TApplication::Restore() {
  if (!FMinimized) return;
  FMinimized = false;
  if (FMainForm != nullptr) FMainForm->showNormal();
  if (OnRestore) OnRestore();
}

std::u16string TApplication::ExeName() const { return FromQString(QCoreApplication::applicationFilePath()); }

void TApplication::HandleException(TComponent* sender, const std::exception& error) {
  (void)sender;
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  std::optional<int32_t> code = ErrorCodeOf ? ErrorCodeOf(error) : std::nullopt;
  // An engine error keeps its own English text beside its code.
  const auto* platformError = dynamic_cast<const Exception*>(&error);
  std::u16string message = !code                     ? UserMessage(error)
                           : platformError != nullptr ? AnsiToWide(platformError->Message())
                                                      : Utf8ToWide(error.what());
  MessageDlg(ErrorBoxText(message, code), mtError, {mbOK});
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TModalResult TApplication::MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  TMessageBoxRequest request{message, type, buttons};
  return MessageBoxHook ? MessageBoxHook(request) : ShowMessageBox(request);
}
