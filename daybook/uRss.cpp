#include "daybook/uRss.h"

#include <QApplication>
#include <QHeaderView>
#include <QXmlStreamReader>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "daybook/FeedBounds.h"
#include "daybook/uMain.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/Text.h"
#include "platform/ui/Net.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace urss {

// The page as designed: the read button above the list, which fills the
// rest of the page.
constexpr int32_t ReadButtonLeft = 488;
constexpr int32_t ReadButtonTop = 8;
constexpr int32_t ReadButtonSide = 32;
constexpr int32_t ListLeft = 8;
constexpr int32_t ListTop = 48;
constexpr int32_t ListWidth = 512;
constexpr int32_t ListHeight = 396;
// The columns: link, description, title. The title never gets narrower
// than its designed width.
constexpr int32_t LinkColumn = 0;
constexpr int32_t DescriptionColumn = 1;
constexpr int32_t TitleColumn = 2;
constexpr int32_t LinkColumnWidth = 160;
constexpr int32_t DescriptionColumnWidth = 200;
constexpr int32_t TitleColumnMinWidth = 150;

// The hourglass while the feed is fetched and read; the normal cursor
// comes back on every way out, an error's included.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// An error whose message the application's handler shows (UTF-8, since the
// messages hold letters the 8-bit code page lacks).
[[noreturn]] void FailWith(std::u16string_view message) { throw std::runtime_error(WideToUtf8(message)); }

// The feed address of the table's current row, its first; empty when the
// table has no row.
std::u16string FeedAddress(TZIXTable& feeds) {
  if (!feeds.Active() || feeds.IsEmpty()) return {};
  return feeds.FieldByName(u"RLink")->AsString();
}

std::string FileBytes(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
  bytes.resize(static_cast<size_t>(file->Read(bytes.data(), static_cast<int64_t>(bytes.size()), 0)));
  file->Close();
  return bytes;
}

// The text of the element the reader stands on, its children's included,
// without the blanks around it; the reader ends on the element's end. The
// levels below it are counted, not walked by calls within calls, so that
// no nesting reaches the end of the stack.
std::u16string ElementText(QXmlStreamReader& reader) {
  QString text;
  for (int64_t depth = 1; depth > 0;) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: ++depth; break;
      case QXmlStreamReader::EndElement: --depth; break;
      case QXmlStreamReader::Characters:
      case QXmlStreamReader::EntityReference: text += reader.text(); break;
      case QXmlStreamReader::Invalid: depth = 0; break;
      default: break;
    }
  }
  return FromQString(text.trimmed());
}

// The item the reader stands on; the first child of each name counts.
TFeedItem ReadItem(QXmlStreamReader& reader) {
  TFeedItem item;
  bool hasTitle = false, hasLink = false, hasDescription = false;
  const std::tuple<const char16_t*, std::u16string*, bool*> fields[] = {
      {u"title", &item.Title, &hasTitle}, {u"link", &item.Link, &hasLink},
      {u"description", &item.Description, &hasDescription}};
  while (reader.readNextStartElement()) {
    bool taken = false;
    for (const auto& [name, text, seen] : fields) {
      if (*seen || reader.qualifiedName() != QStringView(name)) continue;
      *text = ElementText(reader);
      *seen = taken = true;
      break;
    }
    if (!taken) reader.skipCurrentElement();
  }
  return item;
}

}  // namespace urss

std::vector<TFeedItem> ReadFeedItems(std::string_view document) {
  const QString text = FeedDocumentText(document);
  if (!FeedWithinBounds(text)) throw std::runtime_error(WideToUtf8(FeedDownloadFailedMessage));
  QXmlStreamReader reader(text);
  std::vector<TFeedItem> items;
  // The document element, then its first child: the channel.
  if (reader.readNextStartElement() && reader.readNextStartElement()) {
    while (reader.readNextStartElement()) {
      if (reader.qualifiedName() == QStringView(u"item"))
        items.push_back(urss::ReadItem(reader));
      else
        reader.skipCurrentElement();
    }
  }
  // The rest of the document must be well-formed too.
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError()) throw std::runtime_error(reader.errorString().toStdString());
  return items;
}

void TfMain::BuildRssPage() {
  TabRss = new QWidget;
  RzPageControl1->addWidget(TabRss);
  RzToolbarButton1 = new TPictureButton(TabRss);
  RzToolbarButton1->setGeometry(urss::ReadButtonLeft, urss::ReadButtonTop, urss::ReadButtonSide,
                                urss::ReadButtonSide);
  RzToolbarButton1->SetHint(u"دریافت اخبار");
  RzToolbarButton1->setText(QStringLiteral("↻"));
  RzToolbarButton1->setCursor(Qt::PointingHandCursor);
  RzToolbarButton1->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
  lv = new TListView(TabRss);
  lv->setGeometry(urss::ListLeft, urss::ListTop, urss::ListWidth, urss::ListHeight);
  lv->SetColumns({u"لینک", u"خلاصه", u"عنوان"},
                 {urss::LinkColumnWidth, urss::DescriptionColumnWidth, urss::TitleColumnMinWidth});
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->header()->setSectionsClickable(false);
  QObject::connect(lv->header(), &QHeaderView::sectionResized, lv, [this](int column, int, int width) {
    if (column == urss::TitleColumn && width < urss::TitleColumnMinWidth)
      lv->header()->resizeSection(column, urss::TitleColumnMinWidth);
  });
  lv->OnClick = ReportingErrors([this] { lvClick(); });
  lv->OnDblClick = ReportingErrors([this] { lvDblClick(); });
  // In the list's place while no feed is listed.
  RssEmptyLabel = new TLabel(TabRss);
  RssEmptyLabel->setGeometry(urss::ListLeft, urss::ListTop, urss::ListWidth, urss::ListHeight);
  RssEmptyLabel->setAlignment(Qt::AlignCenter);
  RssEmptyLabel->SetCaption(NoFeedListedMessage);
  RssEmptyLabel->setVisible(false);
  ImageRss->OnClick = ReportingErrors([this] { ImageRssClick(); });
}

void TfMain::ImageRssClick() {
  RzPageControl1->setCurrentWidget(TabRss);
  CaptionLabel->SetCaption(ImageRss->Hint());
  ActName = u"Rss";
  RzToolbarButton1Click();
}

void TfMain::RzToolbarButton1Click() {
  const urss::TWaitCursor wait;
  const bool noFeed = !DM.tbRss.Active() || DM.tbRss.IsEmpty();
  lv->setVisible(!noFeed);
  RssEmptyLabel->setVisible(noFeed);
  if (noFeed) return;
  const std::u16string address = urss::FeedAddress(DM.tbRss);
  // Feeds come from the database: no other kind of address is fetched.
  if (!IsWebAddress(address)) urss::FailWith(FeedDownloadFailedMessage);
  // The download's private file goes with its owner, whatever happens.
  const std::unique_ptr<TDownloadedFile> feed = DM.Net().Download(address);
  if (feed == nullptr) urss::FailWith(FeedDownloadFailedMessage);
  if (!FileSystem().FileExists(feed->Path())) urss::FailWith(FeedAddressFaultMessage);
  lv->Clear();
  for (const TFeedItem& item : ReadFeedItems(urss::FileBytes(feed->Path())))
    lv->AddItem(item.Link, {item.Description, item.Title});
}

void TfMain::lvClick() {
  const int32_t row = lv->ItemIndex();
  if (row < 0) return;
  lv->setToolTip(ToQString(lv->ItemText(row, urss::DescriptionColumn) + u"\r\n" +
                           lv->ItemText(row, urss::TitleColumn) + u"\r\n"));
}

void TfMain::lvDblClick() {
  const int32_t row = lv->ItemIndex();
  if (row < 0) return;
  // The shell opens web and mail links only: a feed's link is outside text.
  DM.Shell().OpenLink(lv->ItemText(row, urss::LinkColumn));
}
