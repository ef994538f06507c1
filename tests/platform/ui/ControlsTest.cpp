/*
 * Exercises the program's Qt-based controls through their own setters and through events sent
 * straight to the widgets, then checks which handlers ran and what each control reports. Every
 * test first calls TestApplication so that a Qt application exists before any widget is built.
 * PictureBytes and StreamOf make in-memory PNG or JPEG data of a chosen size, and the image tests
 * tell pictures apart by that size because JPEG is lossy. Appearance checks grab the rendered
 * widget and look at pixel colours or at where the ink lies.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TrayIcon.h"
#include "tests/platform/db/DataSetTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

// Encodes a solid image of the given size in the named Qt format; the tests read the size back,
// not the colours.
QByteArray PictureBytes(const char* format, QColor colour, int width = 6, int height = 4) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Copies the encoded bytes into a TBytesStream, the stream type that the picture loaders take.
TBytesStream StreamOf(const QByteArray& bytes) { return TBytesStream(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

}  // namespace

TEST(ComboBox, ValuesBelongToTheirItems) {
  TestApplication();
  TComboBox combo;
  int32_t changes = 0;
  combo.OnChange = [&] { ++changes; };
  // Setting items with a parallel list of values does not fire OnChange; each text pairs with the
  // value at the same index.
  combo.SetItems({u"فروردین", u"اردیبهشت", u"خرداد"}, {u"1", u"2", u"3"});
  EXPECT_EQ(changes, 0);
  // SetValue selects the item carrying that value, and this change fires OnChange once.
  combo.SetValue(u"2");
  EXPECT_EQ(combo.ItemIndex(), 1);
  EXPECT_EQ(combo.Text(), u"اردیبهشت");
  EXPECT_EQ(changes, 1);
  combo.SetItemIndex(2);
  EXPECT_EQ(combo.Value(), u"3");
  // A value that no item carries clears the selection to -1, and Value then reads empty.
  combo.SetValue(u"13");
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.Value(), u"");
  // Items without values give empty values.
  combo.SetItems({u"a", u"b"});
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Value(), u"");
}

TEST(Memo, SelectionCountsUtf16UnitsAndIsClamped) {
  TestApplication();
  TMemo memo;
  // 13 UTF-16 units: four letters, a zero-width non-joiner at index 4, four letters at 5 to 8, a
  // newline at 9, and three letters at 10 to 12.
  memo.SetText(u"سلام\u200Cدنیا\nدوم");
  // Start 5 and length 4 cover indices 5 to 8, exactly the second word.
  memo.SetSelStart(5);
  memo.SetSelLength(4);
  EXPECT_EQ(memo.SelStart(), 5);
  EXPECT_EQ(memo.SelLength(), 4);
  EXPECT_EQ(memo.SelText(), u"دنیا");
  // Start 3 and length 4 take the first word's last letter, the non-joiner and two letters, so the
  // non-joiner counts as one unit.
  memo.SetSelStart(3);
  memo.SetSelLength(4);
  EXPECT_EQ(memo.SelText(), u"م\u200Cدن");
  // A length past the end is cut back, so the selection stops at the text's end.
  memo.SetSelLength(1000);
  EXPECT_EQ(memo.SelStart() + memo.SelLength(), int32_t(memo.Text().size()));
  // Lines splits only at the newline; the non-joiner stays inside the first line.
  EXPECT_EQ(memo.Lines(), (std::vector<std::u16string>{u"سلام\u200Cدنیا", u"دوم"}));
  // A negative start is raised to 0.
  memo.SetSelStart(-5);
  EXPECT_EQ(memo.SelStart(), 0);
}

TEST(Image, LoadsPngAndJpegFromFileStreamAndBlobAndRefusesOthers) {
  TestApplication();
  TImage image;
  QTemporaryDir folder;
  QString path = folder.filePath("p.jpg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(PictureBytes("JPEG", Qt::red, 8, 8));
  file.close();
  image.LoadFromFile(FromQString(path));
  // Only the size is compared, because JPEG alters colours.
  EXPECT_EQ(image.Picture().size(), QSize(8, 8));

  TBytesStream stream = StreamOf(PictureBytes("PNG", Qt::blue, 5, 3));
  image.LoadFromStream(stream);
  EXPECT_EQ(image.Picture().size(), QSize(5, 3));

  // A one-row in-memory table whose blob column holds PNG bytes, so that LoadFromBlob reads
  // through a real data-set field.
  auto table = std::make_shared<TVectorTable>();
  table->Columns = {{u"ID", ftInteger}, {u"Photo", ftBlob}};
  QByteArray png = PictureBytes("PNG", Qt::green, 7, 2);
  table->Rows[1] = {TVectorTable::Int(1), std::vector<uint8_t>(png.begin(), png.end())};
  TVectorDataSet dataSet(table);
  dataSet.Open();
  // FieldByName returns the base field type; the cast relies on the Photo column being declared
  // ftBlob.
  image.LoadFromBlob(static_cast<TBlobField&>(*dataSet.FieldByName(u"Photo")));
  EXPECT_EQ(image.Picture().size(), QSize(7, 2));

  // Damaged or foreign data raises and keeps the old picture.
  QByteArray cut = png.left(png.size() / 2);
  // Half a PNG, a GIF header and no bytes at all are each refused; after every failure the 7 by 2
  // picture from the blob is still shown.
  for (const QByteArray& bad : {cut, QByteArray("GIF89a...."), QByteArray()}) {
    TBytesStream badStream = StreamOf(bad);
    EXPECT_THROW(image.LoadFromStream(badStream), EInvalidGraphic);
    EXPECT_EQ(image.Picture().size(), QSize(7, 2));
  }
  // A file that cannot be opened raises the same EInvalidGraphic as bad data does.
  EXPECT_THROW(image.LoadFromFile(u"/nonexistent/x.png"), EInvalidGraphic);
}

TEST(Image, ClickEnterAndLeaveReachTheirHandlers) {
  TestApplication();
  TImage image;
  std::vector<std::string> log;
  image.OnClick = [&] { log.push_back("click"); };
  image.OnMouseEnter = [&] { log.push_back("enter"); };
  image.OnMouseLeave = [&] { log.push_back("leave"); };
  // The size puts the point (5,5) inside the widget and (50,5) outside it.
  image.resize(20, 20);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&image, &enter);
  // A left-button release inside the widget counts as a click; no press is sent first.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&image, &release);
  QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(50, 5), QPointF(50, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // This release lies outside the 20-pixel width and must not count as a second click.
  QApplication::sendEvent(&image, &outside);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&image, &leave);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "click", "leave"}));
  image.SetHint(u"راهنما");
  EXPECT_EQ(image.Hint(), u"راهنما");
}

TEST(ButtonEdit, EnterAndButtonsReachTheProgramAndASwallowedKeyIsNotTyped) {
  TestApplication();
  TButtonEdit edit(nullptr, true);
  std::vector<char16_t> keys;
  int32_t buttons = 0, altButtons = 0;
  // The handler gets the key by reference; setting it to 0 swallows it, so 'x' is reported but
  // never typed.
  edit.OnKeyPress = [&](char16_t& key) {
    keys.push_back(key);
    if (key == u'x') key = 0;
  };
  edit.OnButtonClick = [&] { ++buttons; };
  edit.OnAltBtnClick = [&] { ++altButtons; };
  // Return is sent with carriage-return text; it reaches OnKeyPress as KeyEnter and adds nothing
  // to the text.
  for (auto [key, text] : {std::pair{Qt::Key_A, "a"}, {Qt::Key_X, "x"}, {Qt::Key_Return, "\r"}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(&edit, &press);
  }
  EXPECT_EQ(keys, (std::vector<char16_t>{u'a', u'x', KeyEnter}));
  EXPECT_EQ(edit.Text(), u"a");
  // Triggering every action on the edit must reach each button handler exactly once.
  for (QAction* action : edit.actions()) action->trigger();
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(altButtons, 1);
}

TEST(Controls, ChecksRadiosSpinnerAndColoursReportChanges) {
  TestApplication();
  QWidget group;
  TCheckBox check(&group);
  // Both radio buttons share the group widget as parent, so checking the second one unchecks the
  // first.
  TRadioButton first(&group), second(&group);
  std::vector<std::string> log;
  check.OnClick = [&] { log.push_back(check.Checked() ? "check:1" : "check:0"); };
  first.OnClick = [&] { log.push_back("first"); };
  second.OnClick = [&] { log.push_back("second"); };
  // Setting Checked from code fires OnClick, and the handler already sees the new state.
  check.SetChecked(true);
  check.SetChecked(false);
  first.SetChecked(true);
  second.SetChecked(true);
  EXPECT_FALSE(first.Checked());
  EXPECT_EQ(log, (std::vector<std::string>{"check:1", "check:0", "first", "second"}));

  TSpinEdit year;
  year.SetRange(1300, 1500);
  year.SetIncrement(1);
  year.SetValue(1403);
  // Stepping by 200 from 1403 would reach 1603; the spinner stops at its upper limit of 1500.
  year.stepBy(200);
  EXPECT_EQ(year.Value(), 1500);

  TColorEdit colour;
  // The picker offers a colour only when the current colour is black, and cancels otherwise.
  colour.PickColor = [](TColor current) -> std::optional<TColor> {
    return current == clBlack ? std::optional<TColor>(0x00366C00) : std::nullopt;
  };
  // The first click starts from black and takes the offered colour.
  colour.ButtonClick();
  EXPECT_EQ(colour.SelectedColor(), 0x00366C00);
  // The second click starts from that colour, so the picker cancels and the selection stays.
  colour.ButtonClick();
  EXPECT_EQ(colour.SelectedColor(), 0x00366C00);

  TColorComboBox colours;
  colours.SetSelectedColor(clNavy);
  EXPECT_EQ(colours.SelectedColor(), clNavy);
  // An arbitrary colour value can also be selected and read back unchanged.
  colours.SetSelectedColor(0x123456);
  EXPECT_EQ(colours.SelectedColor(), 0x123456);
}

TEST(PageControl, ShowsOnePageAndNoTabs) {
  TestApplication();
  TPageControl pages;
  QWidget* events = pages.AddPage(u"رویدادها");
  QWidget* phone = pages.AddPage(u"تلفن");
  int32_t changes = 0;
  pages.OnChange = [&] { ++changes; };
  // The first page added becomes the active page.
  EXPECT_EQ(pages.ActivePage(), events);
  pages.SetActivePage(phone);
  EXPECT_EQ(pages.ActivePageIndex(), 1);
  QWidget stranger;
  // A widget that is not one of the control's pages is ignored: the active page stays and OnChange
  // does not fire again.
  pages.SetActivePage(&stranger);
  EXPECT_EQ(pages.ActivePage(), phone);
  EXPECT_EQ(changes, 1);
  // The control has no tab bar among its children, so only the program switches pages.
  EXPECT_TRUE(pages.findChildren<QTabBar*>().isEmpty());
}

TEST(Menus, ListsPopupsAndSlidesRunTheirItems) {
  TestApplication();
  TPopupMenu menu;
  std::vector<std::string> log;
  // The icon is given as encoded picture bytes; bytes that do not decode make AddItem raise, as
  // checked below.
  menu.AddItem(u"نمایش", [&] { log.push_back("show"); }, PictureBytes("PNG", Qt::red));
  menu.AddSeparator();
  menu.AddItem(u"خروج", [&] { log.push_back("exit"); });
  EXPECT_THROW(menu.AddItem(u"bad", [] {}, QByteArray("not a picture")), EInvalidGraphic);
  // Indices count the separator: 2 is the exit item, 1 the separator, which runs nothing, 0 is
  // show, and 9 lies past the end and is ignored.
  menu.ClickItem(2);
  menu.ClickItem(1);
  menu.ClickItem(0);
  menu.ClickItem(9);
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "show"}));

  TListView list;
  // Column titles come with pixel widths, one width for each title.
  list.SetColumns({u"عنوان", u"تاریخ"}, {120, 80});
  // Each item gives its first column's text and then its other columns, so ItemText(1, 1) reads
  // the second item's date.
  list.AddItem(u"الف", {u"1403/01/01"});
  list.AddItem(u"ب", {u"1403/01/02"});
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.ItemText(1, 1), u"1403/01/02");
  // No item is selected until SetItemIndex is called.
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(1);
  EXPECT_EQ(list.ItemIndex(), 1);

  TSlideShow slides;
  // Stepping an empty slide show leaves Current at -1.
  slides.Step();
  EXPECT_EQ(slides.Current(), -1);
  // Adding the first picture makes it the current one.
  slides.AddPicture(QPixmap(2, 2));
  slides.AddPicture(QPixmap(3, 3));
  EXPECT_EQ(slides.Current(), 0);
  slides.Step();
  EXPECT_EQ(slides.Picture().size(), QSize(3, 3));
  // Stepping past the last picture wraps back to the first.
  slides.Step();
  EXPECT_EQ(slides.Current(), 0);

  TTrayIcon tray;
  int32_t clicks = 0;
  tray.OnDblClick = [&] { ++clicks; };
  // The tray icon gets the address of the menu above; its item 0 is the show action.
  tray.SetPopupMenu(&menu);
  tray.SetVisible(true);
  tray.SetHint(u"روزنگار");
  tray.DblClick();
  tray.PopupMenu()->ClickItem(0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(tray.Hint(), u"روزنگار");
  // The show item ran through the tray's menu, so it is the last entry in the log.
  EXPECT_EQ(log.back(), "show");
}

TEST(SlideShow, TakesTheFolderPicturesInNameOrderAndReportsDoubleClicks) {
  TestApplication();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Told apart by their widths: b.png 7, a.jpg 5, C.PNG 9.
  const std::pair<const char*, QByteArray> files[] = {{"b.png", PictureBytes("PNG", Qt::red, 7)},
                                                       {"a.jpg", PictureBytes("JPEG", Qt::blue, 5)},
                                                       {"C.PNG", PictureBytes("PNG", Qt::green, 9)},
                                                       {"notes.txt", QByteArray("not a picture")}};
  for (const auto& [name, bytes] : files) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A folder with a picture extension must be skipped as well.
  QDir(folder.path()).mkdir(QStringLiteral("inner.png"));
  TSlideShow slides;
  // AddFolder returns how many pictures it added: the two PNG files and the JPEG file, with the
  // upper-case extension still accepted, while notes.txt and inner.png are left out.
  EXPECT_EQ(slides.AddFolder(folder.path().toStdString()), 3);
  std::vector<int> widths;
  // Reading Picture and then calling Step for each index walks the show once, starting from the
  // first picture.
  for (int i = 0; i < slides.PictureCount(); ++i) {
    widths.push_back(slides.Picture().width());
    slides.Step();
  }
  // Name order is byte order: capitals first.
  EXPECT_EQ(widths, (std::vector<int>{9, 5, 7}));
  // A missing folder adds nothing and keeps the pictures already loaded.
  EXPECT_EQ(slides.AddFolder(folder.filePath(QStringLiteral("missing")).toStdString()), 0);
  EXPECT_EQ(slides.PictureCount(), 3);
  slides.SetInterval(5000);
  EXPECT_EQ(slides.Interval(), 5000);

  int32_t doubleClicks = 0;
  slides.OnDblClick = [&] { ++doubleClicks; };
  slides.resize(20, 20);
  // Only the left button's double click reaches OnDblClick; the right button's is ignored.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
    QApplication::sendEvent(&slides, &twice);
  }
  EXPECT_EQ(doubleClicks, 1);
}

TEST(Timer, FiresWhileEnabledAndNeverAtIntervalZero) {
  TestApplication();
  TTimer timer;
  int32_t fired = 0;
  timer.OnTimer = [&] { ++fired; };
  timer.SetInterval(1);
  QEventLoop loop;
  // The guard ends the loop after 5 seconds, so a timer that never fires fails the check instead
  // of hanging the test.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(5000);
  // A second timer quits the loop once three firings have been seen; like the first timer, it runs
  // without a SetEnabled call.
  TTimer stopper;
  stopper.SetInterval(1);
  stopper.OnTimer = [&] {
    if (fired >= 3) loop.quit();
  };
  loop.exec();
  EXPECT_GE(fired, 3);
  timer.SetEnabled(false);
  int32_t before = fired;
  // One pass over pending events brings no firing from the disabled timer.
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, before);
  timer.SetEnabled(true);
  // Even when enabled again, the timer stays silent at interval 0.
  timer.SetInterval(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(fired, before);
}

TEST(Controls, PanelsButtonsScrollersAndGradientsShowWhatTheyAreGiven) {
  TestApplication();
  TPanel panel;
  panel.SetCaption(u"اوقات شرعی");
  // TColor keeps red in the low byte and blue in the high byte: 0x00366C00 gives red 0x00, green
  // 0x6C, blue 0x36.
  panel.SetColor(0x00366C00);
  EXPECT_EQ(panel.Caption(), u"اوقات شرعی");
  EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(0x00, 0x6C, 0x36));

  TPictureButton button;
  EXPECT_FALSE(button.HasPicture());
  TBytesStream png = StreamOf(PictureBytes("PNG", Qt::red, 24, 16));
  button.LoadPicture(png);
  EXPECT_TRUE(button.HasPicture());
  // The icon size comes from the loaded picture, 24 by 16.
  EXPECT_EQ(button.iconSize(), QSize(24, 16));
  int32_t clicks = 0;
  button.OnClick = [&] { ++clicks; };
  button.click();
  EXPECT_EQ(clicks, 1);

  TPageScroller scroller;
  scroller.resize(100, 100);
  // Content 100 by 400 inside a 100 by 100 scroller.
  scroller.SetContentSize(100, 400);
  EXPECT_EQ(scroller.Content()->height(), 400);
  // It scrolls along its orientation only, and paints its colour around
  // the panel it is given.
  EXPECT_EQ(scroller.Orientation(), soHorizontal);
  // The default orientation is horizontal, so the vertical bar is always off.
  EXPECT_EQ(scroller.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Switching to vertical turns the horizontal bar off and shows the vertical bar only when it is
  // needed.
  scroller.SetOrientation(soVertical);
  EXPECT_EQ(scroller.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(scroller.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  auto* strip = new TPanel;
  scroller.SetContent(strip);
  EXPECT_EQ(scroller.Content(), strip);
  scroller.SetColor(clNavy);
  EXPECT_EQ(scroller.Color(), clNavy);
  // clNavy appears as 0x000080 in the viewport's palette, so the viewport paints the colour around
  // the content.
  EXPECT_EQ(scroller.viewport()->palette().color(QPalette::Window), QColor(0x00, 0x00, 0x80));
  TPageControl pages;
  pages.SetColor(0x00EEF5EA);
  EXPECT_EQ(pages.Color(), 0x00EEF5EA);
  // Same byte order: 0x00EEF5EA gives red 0xEA, green 0xF5, blue 0xEE.
  EXPECT_EQ(pages.palette().color(QPalette::Window), QColor(0xEA, 0xF5, 0xEE));

  // Left to right from red to blue: the first column is red, the last blue.
  TGradientLabel gradient;
  gradient.SetColors(clRed, clBlue);
  gradient.resize(100, 10);
  // The label is grabbed as an image; columns 0 and 99 at mid-height are tested with a margin of
  // 200, so the ends need not be pure colours.
  QImage image = gradient.grab().toImage();
  EXPECT_GT(image.pixelColor(0, 5).red(), 200);
  EXPECT_GT(image.pixelColor(99, 5).blue(), 200);

  TFontComboBox fonts;
  fonts.SetFontName(u"DejaVu Sans");
  EXPECT_EQ(fonts.FontName(), u"DejaVu Sans");
}

// A memo's lines stand where its alignment puts them: centred, at the
// right edge also when a line opens with a Latin word, or at the edge the
// window's reading direction starts from (the default).
TEST(Memo, EveryLineStandsWhereTheAlignmentPutsIt) {
  TestApplication();
  enum TPlace { Centred, AtTheRight, AtTheLeft };
  struct TCase {
    Qt::LayoutDirection Direction;
    std::optional<Qt::Alignment> Alignment;  // none: the memo's default
    TPlace Place;
  };
  // Each case pairs a window direction and an optional alignment with the place where both lines
  // must land; AlignRight with AlignAbsolute stays at the right even left to right, while
  // AlignLeading, the default, follows the direction.
  const TCase cases[] = {{Qt::RightToLeft, Qt::AlignHCenter, Centred},
                         {Qt::RightToLeft, Qt::AlignRight | Qt::AlignAbsolute, AtTheRight},
                         {Qt::LeftToRight, Qt::AlignRight | Qt::AlignAbsolute, AtTheRight},
                         {Qt::RightToLeft, std::nullopt, AtTheRight},
                         {Qt::RightToLeft, Qt::AlignLeading, AtTheRight},
                         {Qt::LeftToRight, std::nullopt, AtTheLeft}};
  for (const TCase& item : cases) {
    // Failures are labelled with the direction and the alignment as integers, where alignment 0
    // means the default.
    SCOPED_TRACE(std::to_string(int(item.Direction)) + " " + std::to_string(int(item.Alignment.value_or(Qt::Alignment()))));
    TForm form;
    form.SetColor(clWhite);
    form.SetClientSize(420, 100);
    // The memo is a child of the form, so it takes the form's layout direction.
    form.setLayoutDirection(item.Direction);
    auto* memo = new TMemo(&form);
    memo->setGeometry(10, 10, 400, 80);
    // Without a frame, the grabbed viewport's edges are the text area's edges.
    memo->setFrameShape(QFrame::NoFrame);
    // Only the text's own ink counts, not a scroll bar's.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->SetReadOnly(true);
    if (item.Alignment) memo->SetAlignment(*item.Alignment);
    // The first line opens with a Latin word and also holds Persian; the second line is Persian
    // only.
    memo->SetText(u"Daybook تقویم\nیک");
    // Without a SetAlignment call, the memo reports AlignLeading.
    EXPECT_EQ(memo->Alignment(), item.Alignment.value_or(Qt::AlignLeading));
    form.Show();
    const QImage picture = memo->viewport()->grab().toImage();
    form.Hide();
    const int32_t lineHeight = memo->fontMetrics().lineSpacing();
    for (int32_t line = 0; line < 2; ++line) {
      // Each band spans the full width and is one line spacing tall, starting 4 pixels down plus
      // one line spacing for each earlier line.
      const QRect band(0, 4 + line * lineHeight, picture.width(), lineHeight);
      const QRect ink = InkBounds(picture.copy(band));
      // An empty ink rectangle means the line drew nothing, which would make the placement checks
      // meaningless.
      ASSERT_FALSE(ink.isEmpty()) << line;
      // Centred text may lie up to 12 pixels from the middle; edge placements need ink within 20
      // pixels of their edge.
      if (item.Place == Centred)
        EXPECT_NEAR(ink.center().x(), band.width() / 2, 12) << "line " << line;
      else if (item.Place == AtTheRight)
        EXPECT_GT(ink.right(), band.width() - 20) << "line " << line;
      else
        EXPECT_LT(ink.left(), 20) << "line " << line;
    }
  }
}
