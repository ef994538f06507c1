// The news feed tab: the feed of tbRss's first row fetched from a loopback
// server (the real network with short limits) or from the fake network, its
// items listed, failures shown with the rows kept, no file left anywhere,
// and the list's click and double click; the feed reader on its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "daybook/uRss.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/daybook/LoopbackHttpServer.h"

namespace rss_test {

using namespace daybook_test_support;
using TRows = std::vector<std::vector<std::u16string>>;

// A loopback answer comes at once; a silent server must not hold a test.
TNetLimits QuickLimits() {
  TNetLimits limits;
  limits.ProbeMilliseconds = 300;
  limits.RequestMilliseconds = 1500;
  return limits;
}

// Three items, the second without a description, then an element that is
// no item.
const std::string ThreeItems = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>خبرها</title><link>https://news.example/</link><description>d</description>
<item><title>  اول  </title><link>https://news.example/1</link><description>خلاصه &amp; یک</description></item>
<item><link>https://news.example/2</link><title>دوم</title></item>
<item><description><![CDATA[<b>سه</b>]]></description><title>سوم</title><link>https://news.example/3</link></item>
<image><title>logo</title><link>https://news.example/logo</link><url>https://news.example/l.png</url></image>
</channel></rss>)";

const TRows ThreeRows = {{u"https://news.example/1", u"خلاصه & یک", u"اول"},
                         {u"https://news.example/2", u"", u"دوم"},
                         {u"https://news.example/3", u"<b>سه</b>", u"سوم"}};

const std::string AtomFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>t</title><link href="https://news.example/"/>
<entry><title>a</title><link href="https://news.example/a"/><summary>s</summary></entry></feed>)";

// Rows that were in the list before the tab was read.
const TRows OldRows = {{u"https://old.example/1", u"قبلی", u"old"}};

TRows ListRows(const TListView& list) {
  TRows rows;
  for (int32_t row = 0; row < list.ItemCount(); ++row)
    rows.push_back({list.ItemText(row, 0), list.ItemText(row, 1), list.ItemText(row, 2)});
  return rows;
}

void FillList(TListView& list, const TRows& rows) {
  for (const auto& row : rows) list.AddItem(row[0], {row[1], row[2]});
}

// The names in the program folder (the executable's), at every depth.
std::vector<std::string> FolderEntries(const TProgramFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
    names.push_back(std::filesystem::relative(entry.path(), folder.Path()).string());
  std::sort(names.begin(), names.end());
  return names;
}

void UseFeed(const TProgramFolder& folder, const std::u16string& address) {
  folder.AddRow("tbRss", {{u"RssID", u"1"}, {u"RTitle", u"اخبار"}, {u"RLink", address}});
}

THttpReply OkReply(const std::string& body) {
  THttpReply reply;
  reply.Ok = true;
  reply.Status = 200;
  reply.Body = body;
  return reply;
}

// The application's cursor while the window waits: a timer records it when
// it first fires, which is inside the wait. A timer that has not fired
// goes with the watch.
class TCursorWatch {
 public:
  TCursorWatch() {
    QTimer::singleShot(0, &FContext, [this] {
      if (QCursor* cursor = QApplication::overrideCursor()) Seen = cursor->shape();
    });
  }
  Qt::CursorShape Seen = Qt::ArrowCursor;

 private:
  QObject FContext;
};

// Daybook on a program folder whose feed is a path of a loopback server,
// fetched by the real network with short limits.
struct TLoopbackFeedRun {
  TLoopbackFeedRun(const std::string& body, const std::string& path) {
    Server.Respond = [body](const loopback_http::TRequest&) { return loopback_http::TReply{200, body}; };
    UseFeed(Folder, Utf8ToWide(Server.Origin() + path));
    Run = std::make_unique<TDaybookRun>(Folder, SampleMorning(), &Net);
  }
  loopback_http::TLoopbackHttpServer Server;
  TProgramFolder Folder;
  TQtNet Net{QuickLimits()};
  std::unique_ptr<TDaybookRun> Run;
};

}  // namespace rss_test

using namespace rss_test;

TEST(DaybookRss, ThreeItemsOfALoopbackFeedGiveThreeRowsInDocumentOrderAndLeaveNoFile) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TLoopbackFeedRun feed(ThreeItems, "/feed.xml");
  const loopback_http::TLoopbackHttpServer& server = feed.Server;
  const TProgramFolder& folder = feed.Folder;
  TDaybookRun& run = *feed.Run;
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  const std::vector<std::string> programFiles = FolderEntries(folder);
  const TScratchFolder temporary(true);
  const TCursorWatch cursor;
  main.ImageRss->Click();
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_EQ(ListRows(*main.lv), ThreeRows);
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabRss);
  EXPECT_EQ(main.ActName, u"Rss");
  EXPECT_EQ(main.CaptionLabel->Caption(), main.ImageRss->Hint());
  EXPECT_EQ(cursor.Seen, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(server.Requests[0].Method, "GET");
  EXPECT_EQ(server.Requests[0].Path, "/feed.xml");
  EXPECT_TRUE(temporary.Entries().empty());
  EXPECT_EQ(FolderEntries(folder), programFiles);

  // Reading again fetches again and lists each item once.
  main.RzToolbarButton1->Click();
  EXPECT_EQ(ListRows(*main.lv), ThreeRows);
  EXPECT_EQ(server.Connections, 2);
  EXPECT_TRUE(temporary.Entries().empty());
  // A date change leaves the tab as it is.
  main.ImgNextDayClick();
  EXPECT_EQ(main.ActName, u"Rss");
  EXPECT_EQ(server.Connections, 2);
}

TEST(DaybookRss, AnAtomFeedGivesAnEmptyList) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TLoopbackFeedRun feed(AtomFeed, "/atom");
  ASSERT_TRUE(feed.Run->Started);
  TfMain& main = feed.Run->Main();
  FillList(*main.lv, OldRows);
  main.ImageRss->Click();
  EXPECT_TRUE(feed.Run->Messages().empty());
  EXPECT_EQ(feed.Server.Connections, 1);
  EXPECT_EQ(main.lv->ItemCount(), 0);
}

TEST(DaybookRss, AClosedPortOrASilentServerShowsTheMessageAndKeepsTheRows) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  loopback_http::TLoopbackHttpServer silent;
  silent.Respond = [](const loopback_http::TRequest&) { return loopback_http::TReply{200, "", true}; };
  loopback_http::TLoopbackHttpServer closed;
  const std::string closedPort = std::to_string(closed.Port());
  closed.Close();
  TProgramFolder folder;
  UseFeed(folder, u"http://127.0.0.1:" + Utf8ToWide(closedPort) + u"/rss");
  TNetLimits limits = QuickLimits();
  limits.RequestMilliseconds = 300;
  TQtNet net(limits);
  TDaybookRun run(folder, SampleMorning(), &net);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  FillList(*main.lv, OldRows);
  const TScratchFolder temporary(true);
  main.ImageRss->Click();
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>{FeedDownloadFailedMessage});
  EXPECT_EQ(ListRows(*main.lv), OldRows);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A server that never answers: the window keeps running its timers under
  // the hourglass until the time-out, then shows the same message.
  run.DM().tbRss.Edit();
  run.DM().tbRss.FieldByName(u"RLink")->SetAsString(Utf8ToWide(silent.Origin() + "/rss"));
  run.DM().tbRss.Post();
  int32_t ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  const TCursorWatch cursor;
  main.RzToolbarButton1->Click();
  timer.stop();
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(cursor.Seen, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(silent.Connections, 1);
  EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{FeedDownloadFailedMessage, FeedDownloadFailedMessage}));
  EXPECT_EQ(ListRows(*main.lv), OldRows);
  EXPECT_TRUE(temporary.Entries().empty());
}

TEST(DaybookRss, TheShippedEmptyFeedTableMakesNoRequest) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  ASSERT_TRUE(folder.Rows(u"Select RssID From tbRss").empty());
  TFakeNet net;
  TDaybookRun run(folder, SampleMorning(), &net);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.Show();
  main.ImageRss->Click();
  EXPECT_TRUE(net.Requests.empty());
  // Nothing failed: no message, and the page says that no feed is listed
  // in the list's place.
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_EQ(main.lv->ItemCount(), 0);
  EXPECT_FALSE(main.lv->isVisible());
  EXPECT_TRUE(main.RssEmptyLabel->isVisible());
  EXPECT_EQ(main.RssEmptyLabel->Caption(), NoFeedListedMessage);
  EXPECT_EQ(main.ActName, u"Rss");
}

TEST(DaybookRss, AListedFeedShowsTheListInsteadOfTheEmptyState) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TLoopbackFeedRun feed(ThreeItems, "/feed.xml");
  ASSERT_TRUE(feed.Run->Started);
  TfMain& main = feed.Run->Main();
  main.Show();
  main.ImageRss->Click();
  EXPECT_TRUE(feed.Run->Messages().empty());
  EXPECT_TRUE(main.lv->isVisible());
  EXPECT_FALSE(main.RssEmptyLabel->isVisible());
  EXPECT_EQ(main.lv->ItemCount(), 3);
}

TEST(DaybookRss, AFeedAddressOtherThanHttpOrHttpsIsRefusedWithoutARequest) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("feed.xml", ThreeItems);
  const std::u16string localFile = Utf8ToWide(folder.File("feed.xml"));
  UseFeed(folder, u"file://" + localFile);
  TFakeNet net;
  TDaybookRun run(folder, SampleMorning(), &net);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  TZIXTable& feeds = run.DM().tbRss;
  FillList(*main.lv, OldRows);
  const std::u16string addresses[] = {u"file://" + localFile, localFile, u"ftp://127.0.0.1/feed.xml",
                                      u"javascript:alert(1)", u"http:///feed.xml"};
  size_t shown = 0;
  for (const std::u16string& address : addresses) {
    feeds.Edit();
    feeds.FieldByName(u"RLink")->SetAsString(address);
    feeds.Post();
    // The fake would serve the feed, were it asked.
    net.Replies[address] = OkReply(ThreeItems);
    main.ImageRss->Click();
    EXPECT_TRUE(net.Requests.empty()) << WideToUtf8(address);
    ASSERT_EQ(run.Messages().size(), ++shown) << WideToUtf8(address);
    EXPECT_EQ(run.Messages().back(), FeedDownloadFailedMessage);
    EXPECT_EQ(ListRows(*main.lv), OldRows) << WideToUtf8(address);
  }
}

TEST(DaybookRss, TheListsClickShowsItsTextsAndADoubleClickOpensOnlyWebLinks) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  const std::u16string address = u"https://feeds.example/rss";
  const std::string feed =
      "<rss><channel><item><title>t1</title><link>javascript:alert(1)</link><description>d1</description></item>"
      "<item><title>t2</title><link>file:///etc/passwd</link></item>"
      "<item><title>t3</title><link>https://news.example/3</link><description>d3</description></item>"
      "</channel></rss>";
  TProgramFolder folder;
  UseFeed(folder, address);
  TFakeNet net;
  TDaybookRun run(folder, SampleMorning(), &net);
  ASSERT_TRUE(run.Started);
  net.Replies[address] = OkReply(feed);
  TfMain& main = run.Main();
  const TScratchFolder temporary(true);
  main.ImageRss->Click();
  ASSERT_EQ(main.lv->ItemCount(), 3);
  ASSERT_EQ(net.Requests.size(), 1u);
  EXPECT_EQ(net.Requests[0].Url, address);
  EXPECT_TRUE(temporary.Entries().empty());

  // Nothing chosen: neither does anything.
  main.lv->SetItemIndex(-1);
  main.lvClick();
  main.lvDblClick();
  EXPECT_TRUE(main.lv->toolTip().isEmpty());
  for (int32_t row = 0; row < 3; ++row) {
    main.lv->SetItemIndex(row);
    main.lv->DblClick();
  }
  EXPECT_EQ(run.Shell.OpenedLinks, std::vector<std::u16string>{u"https://news.example/3"});
  main.lv->SetItemIndex(1);
  main.lvClick();
  EXPECT_EQ(FromQString(main.lv->toolTip()), u"\r\nt2\r\n");
  main.lv->SetItemIndex(2);
  main.lvClick();
  EXPECT_EQ(FromQString(main.lv->toolTip()), u"d3\r\nt3\r\n");

  // A reply that is no XML document: the reader's message, no file left.
  net.Replies[address] = OkReply("<rss><channel><item>");
  main.RzToolbarButton1->Click();
  ASSERT_EQ(run.Messages().size(), 1u);
  EXPECT_FALSE(run.Messages()[0].empty());
  EXPECT_TRUE(temporary.Entries().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DaybookRssReader, OnlyTheChannelsItemElementsGiveItems) {
  struct TCase {
    const char* Document;
    std::vector<TFeedItem> Items;
  };
  const TCase cases[] = {
      // The first child of each name counts; markup inside a text is text.
      {"<rss><channel><item><title>a</title><title>b</title><link>l</link>"
       "<description>x <b>y</b> z</description></item></channel></rss>",
       {{u"l", u"x y z", u"a"}}},
      // A comment before the channel is no child element.
      {"<rss><!-- c --><channel><item><link>l</link></item></channel></rss>", {{u"l", u"", u""}}},
      // Items outside the channel (RSS 1.0), or deeper inside it, give none.
      {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
       "<channel><title>t</title></channel><item><title>a</title></item></rdf:RDF>",
       {}},
      {"<rss><channel><group><item><title>x</title></item></group></channel></rss>", {}},
      // Names with a prefix are other elements.
      {"<rss xmlns:a=\"urn:a\"><channel><a:item><title>x</title></a:item>"
       "<item><a:title>y</a:title><title>z</title></item></channel></rss>",
       {{u"", u"", u"z"}}},
      // Items before and after other elements, in order.
      {"<rss><channel><item><title>1</title></item><image/><item><title>2</title></item></channel></rss>",
       {{u"", u"", u"1"}, {u"", u"", u"2"}}},
      {"<rss/>", {}},
      {"<rss><channel/></rss>", {}},
  };
  for (const TCase& test : cases) EXPECT_EQ(ReadFeedItems(test.Document), test.Items) << test.Document;
}

TEST(DaybookRssReader, ADocumentThatIsNotWellFormedRaises) {
  for (const char* document : {"", "not xml", "<rss><channel><item></channel></rss>", "<rss/><rss/>",
                               "<rss><channel><item><title>&nosuch;</title></item></channel></rss>"})
    EXPECT_THROW(ReadFeedItems(document), std::exception) << document;
}

TEST(DaybookRssReader, ExternalEntitiesAreNeverReadAndEntitiesCannotBlowUp) {
  const TScratchFolder scratch;
  const std::string secret = scratch.File("secret.txt");
  std::ofstream(secret) << "SECRET-TEXT";
  const std::string document = "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file://" + secret +
                               "\">]><rss><channel><item><title>a&x;b</title><link>l</link></item></channel></rss>";
  EXPECT_EQ(ReadFeedItems(document), (std::vector<TFeedItem>{{u"l", u"", u"ab"}}));
  // Entities within entities, a million letters when expanded.
  std::string entities = "<!ENTITY e0 \"lollollollol\">";
  for (int level = 1; level <= 6; ++level) {
    const std::string inner = "&e" + std::to_string(level - 1) + ";";
    std::string text;
    for (int copy = 0; copy < 10; ++copy) text += inner;
    entities += "<!ENTITY e" + std::to_string(level) + " \"" + text + "\">";
  }
  EXPECT_THROW(ReadFeedItems("<!DOCTYPE rss [" + entities + "]><rss><channel><item><title>&e6;</title></item>"
                             "</channel></rss>"),
               std::exception);
}

namespace rss_test {

// Elements nested in a title, and a title with attributes, both made to
// hold the reader.
std::string NestedTitle(int32_t levels) {
  std::string open, close;
  for (int32_t level = 0; level < levels; ++level) {
    open += "<b>";
    close += "</b>";
  }
  return "<rss><channel><item><title>" + open + "x" + close + "</title></item></channel></rss>";
}

std::string ManyAttributes(int32_t count, const std::string& prefix = "a") {
  std::string attributes;
  for (int32_t i = 0; i < count; ++i) attributes += " " + prefix + std::to_string(i) + "=\"urn:v\"";
  return "<rss><channel><item><title" + attributes + ">x</title></item></channel></rss>";
}

std::string FeedOfOneTitle(const std::string& title, const std::string& declarations = "") {
  return declarations + "<rss><channel><item><title>" + title + "</title></item></channel></rss>";
}

void ExpectRefusedWithTheFeedMessage(const std::string& document, const std::string& what) {
  try {
    ReadFeedItems(document);
    ADD_FAILURE() << what << " was read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(Utf8ToWide(error.what()), FeedDownloadFailedMessage) << what;
  }
}

}  // namespace rss_test

TEST(DaybookRssReader, AFeedPastTheReadersBoundsIsRefusedWithTheFeedMessage) {
  std::string references;
  for (int32_t i = 0; i < 300; ++i) references += "&e;";
  std::string scopes, scopesEnd;
  for (int32_t level = 0; level < 20; ++level) {
    scopes += "<d";
    for (int32_t i = 0; i < 5; ++i) scopes += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(level) + "\"";
    scopes += ">";
    scopesEnd += "</d>";
  }
  const std::pair<std::string, std::string> cases[] = {
      // Each level once made the text's reading call itself again, until
      // the stack was gone.
      {"60,000 elements nested in a title", NestedTitle(60000)},
      {"65 elements deep", NestedTitle(61)},
      // The reader compares each attribute with every other one.
      {"50,000 attributes", ManyAttributes(50000)},
      {"257 attributes", ManyAttributes(257)},
      {"257 attributes, a quoted '>' first", [] {
         std::string document = ManyAttributes(256);
         return document.insert(document.find("<title") + 6, " q='>'");
       }()},
      // A prefix is looked up through every declaration in scope.
      {"65 namespace declarations on one element", ManyAttributes(65, "xmlns:p")},
      {"100 namespace declarations in scope",
       "<rss><channel><item><title>" + scopes + "x" + scopesEnd + "</title></item></channel></rss>"},
      // An entity reference may expand into thousands of characters.
      {"300 references to a declared entity",
       FeedOfOneTitle(references, "<!DOCTYPE rss [<!ENTITY e \"" + std::string(4000, 'x') + "\">]>")},
      // Markup a declaration's literal holds is no comment that hides what follows.
      {"257 attributes after a literal that opens a comment",
       "<!DOCTYPE rss [<!ENTITY c \"<!--\">]>" + ManyAttributes(257) + "<!-- -->"},
  };
  for (const auto& [what, document] : cases) ExpectRefusedWithTheFeedMessage(document, what);
}

TEST(DaybookRssReader, AFeedWithinTheBoundsIsReadInItsDeclaredEncoding) {
  EXPECT_EQ(ReadFeedItems(ThreeItems).size(), 3u);
  const std::vector<TFeedItem> one = {{u"", u"", u"x"}};
  EXPECT_EQ(ReadFeedItems(NestedTitle(60)), one);
  EXPECT_EQ(ReadFeedItems(ManyAttributes(256)), one);
  EXPECT_EQ(ReadFeedItems(ManyAttributes(64, "xmlns:p")), one);
  // Texts of comments, CDATA sections and processing instructions hold
  // markup that counts for nothing.
  const std::string markupInText = "<!-- <a b='1' c='2'> --><![CDATA[<b c=\"d\">]]><?pi <e f='g'>?>x";
  EXPECT_EQ(ReadFeedItems(FeedOfOneTitle(markupInText)), (std::vector<TFeedItem>{{u"", u"", u"<b c=\"d\">x"}}));
  std::string entities;
  for (int32_t i = 0; i < 256; ++i) entities += "&e;&lt;&#1740;";
  const std::u16string expected = [] {
    std::u16string text;
    for (int32_t i = 0; i < 256; ++i) text += u"ab<ی";
    return text;
  }();
  EXPECT_EQ(ReadFeedItems(FeedOfOneTitle(entities, "<!DOCTYPE rss [<!ENTITY e \"ab\">]>")),
            (std::vector<TFeedItem>{{u"", u"", expected}}));
  // The encoding the declaration names, or the byte-order mark's.
  EXPECT_EQ(ReadFeedItems("<?xml version=\"1.0\" encoding=\"windows-1256\"?>" + FeedOfOneTitle("\xed")),
            (std::vector<TFeedItem>{{u"", u"", u"\u064A"}}));
  EXPECT_EQ(ReadFeedItems("<?xml version='1.0' encoding='ISO-8859-1'?>" + FeedOfOneTitle("\xe9")),
            (std::vector<TFeedItem>{{u"", u"", u"\u00E9"}}));
  std::string wide = "\xFF\xFE";
  for (char c : FeedOfOneTitle("x")) wide += std::string{c, '\0'};
  EXPECT_EQ(ReadFeedItems(wide), one);
  EXPECT_EQ(ReadFeedItems("\xEF\xBB\xBF" + FeedOfOneTitle("x")), one);
  // Bytes that are not of the encoding, or an encoding no reader knows.
  EXPECT_THROW(ReadFeedItems(FeedOfOneTitle("\xff")), std::exception);
  EXPECT_THROW(ReadFeedItems(FeedOfOneTitle("x") + "\xD9"), std::exception);
  EXPECT_THROW(ReadFeedItems("<?xml version='1.0' encoding='no-such-code'?>" + FeedOfOneTitle("x")), std::exception);
}

TEST(DaybookRss, AFeedPastTheBoundsShowsTheFeedMessageAndTheProgramGoesOn) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  const std::u16string address = u"https://feeds.example/rss";
  TProgramFolder folder;
  UseFeed(folder, address);
  TFakeNet net;
  TDaybookRun run(folder, SampleMorning(), &net);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  FillList(*main.lv, OldRows);
  net.Replies[address] = OkReply(NestedTitle(60000));
  main.ImageRss->Click();
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>{FeedDownloadFailedMessage});
  // As for a document that is no XML, the list was cleared before the
  // reading began.
  EXPECT_EQ(main.lv->ItemCount(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  net.Replies[address] = OkReply(ThreeItems);
  main.RzToolbarButton1->Click();
  EXPECT_EQ(ListRows(*main.lv), ThreeRows);
  EXPECT_EQ(run.Messages().size(), 1u);
}
