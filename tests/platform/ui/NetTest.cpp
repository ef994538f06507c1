/*
 * Exercises the Qt network service against a loopback server started inside each test. It covers
 * GET and form POST requests, a timeout that keeps the event loop turning, and refusal of anything
 * but http and https addresses with a host. It also covers downloads kept in a temporary file that
 * goes away with its owner, port probes, and the table-driven fake. The fixture builds the shared
 * Qt application first, and its scratch folder is where downloads must land, so each test can
 * check that no file is left behind.
 */
#include "platform/ui/Net.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/FileTestSupport.h"
#include "platform/os/Text.h"
#include "tests/platform/ui/ServiceTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// The server gives its URL as UTF-8, while the network calls take UTF-16 addresses.
std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override { ServiceTestApplication(); }
  // Downloads land here; a test sees every file they leave.
  TScratchFolder FTemporary{true};
};

TEST_F(NetTest, GetReturnsTheBodyAndSendsTheRequestLine) {
  // The body is padded with spaces and CRLF to show that Get returns it byte for byte, untrimmed.
  TLoopbackServer server(HttpResponse("200 OK", " 1.2.0 \r\n"));
  THttpReply reply = TQtNet().Get(Wide(server.Url("/tovalin/update.php?x=1")));
  EXPECT_TRUE(reply.Ok) << reply.Error;
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, " 1.2.0 \r\n");
  // Request() holds the raw bytes the server received, so the path and the query must arrive
  // unchanged.
  EXPECT_TRUE(server.Request().starts_with("GET /tovalin/update.php?x=1 HTTP/1.1\r\n")) << server.Request();
}

TEST_F(NetTest, PostSendsTheFieldsInOrderAsUtf8) {
  TLoopbackServer server(HttpResponse("200 OK", "OK"));
  TFormFields fields = {{u"mmanufacturer", u"Microsoft"}, {u"version", u"1.0 beta"},
                        {u"name", u"\u0639\u0644\u06CC & b=c"}, {u"appname", u"velmora_win"}};
  THttpReply reply = TQtNet().PostForm(Wide(server.Url("/tovalin/profile.php")), fields);
  EXPECT_TRUE(reply.Ok) << reply.Error;
  EXPECT_EQ(reply.Body, "OK");
  // The fields are joined by & in the order given. Spaces become +, and each UTF-8 byte of the
  // name and each reserved character becomes %XX.
  const std::string body = "mmanufacturer=Microsoft&version=1.0+beta&name=%D8%B9%D9%84%DB%8C+%26+b%3Dc&appname=velmora_win";
  EXPECT_EQ(FormEncode(fields), body);
  std::string request = server.Request();
  EXPECT_TRUE(request.starts_with("POST /tovalin/profile.php HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("application/x-www-form-urlencoded"), std::string::npos);
  // The body follows the blank line that ends the headers, so this one check covers both the end
  // of the headers and the exact body.
  EXPECT_TRUE(request.ends_with("\r\n\r\n" + body)) << request;
}

TEST_F(NetTest, ASilentServerTimesOutWhileTheUserInterfaceKeepsRunning) {
  // The server is made with no reply, and the test relies on it staying silent so that the request
  // can only end by timing out.
  TLoopbackServer server("", true);
  TNetLimits limits;
  limits.RequestMilliseconds = 400;
  int ticks = 0;
  // A 10 ms timer on this thread ticks only if Get keeps running the event loop while it waits. A
  // 400 ms wait leaves room for about 40 ticks, and at least 5 are required.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  THttpReply reply = TQtNet(limits).Get(Wide(server.Url("/feed")));
  timer.stop();
  EXPECT_FALSE(reply.Ok);
  EXPECT_EQ(reply.Error, "timed out");
  EXPECT_GE(ticks, 5);  // the timer fired while the request waited
}

TEST_F(NetTest, ErrorStatusesAndNonWebAddressesFail) {
  TLoopbackServer server(HttpResponse("404 Not Found", "missing"));
  THttpReply reply = TQtNet().Get(Wide(server.Url("/none")));
  EXPECT_FALSE(reply.Ok);
  // A status outside success fails the reply, keeps the status code and drops the body.
  EXPECT_EQ(reply.Status, 404);
  EXPECT_TRUE(reply.Body.empty());
  // None of these has an http or https scheme with a host, so each is refused with the fixed error
  // text.
  for (const char16_t* address : {u"file:///etc/passwd", u"ftp://127.0.0.1/x", u"/etc/passwd", u"", u"data:,hi"}) {
    THttpReply refused = TQtNet().Get(address);
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.Error, "not a web address");
  }
}

TEST_F(NetTest, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"http://127.0.0.1:8080/rss", true}, {u"  https://example.com/feed.xml \r\n", true},
      {u"HTTPS://EXAMPLE.COM/", true},      {u"http:///rss", false},
      {u"file:///etc/passwd", false},       {u"javascript:alert(1)", false},
      {u"ftp://example.com/x", false},      {u"example.com/rss", false},
      {u"", false},                         {u"http://exa mple.com/", false}};
  for (const auto& [address, web] : cases) EXPECT_EQ(IsWebAddress(address), web) << WideToUtf8(address);
}

TEST_F(NetTest, ADownloadLivesInAPrivateTemporaryFileAsLongAsItsOwner) {
  const std::string feed = "<rss><channel><item><title>\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</title></item></channel></rss>";
  TLoopbackServer server(HttpResponse("200 OK", feed));
  std::unique_ptr<TDownloadedFile> file = TQtNet().Download(Wide(server.Url("/rss")));
  ASSERT_NE(file, nullptr);
  // The file sits directly in the fixture's scratch folder and is its only entry.
  EXPECT_TRUE(file->Path().starts_with(FTemporary.Path() + "/")) << file->Path();
  EXPECT_EQ(ContentOf(file->Path()), feed);
  EXPECT_EQ(FTemporary.Entries().size(), 1u);
  // Destroying the TDownloadedFile is what removes the file from disk.
  file.reset();
  EXPECT_TRUE(FTemporary.Entries().empty());
}

// A 500 status, a 1000-byte body over a 100-byte cap, a silent server past a 200 ms limit and a
// non-web address each give null, and none leaves a partial file.
TEST_F(NetTest, AFailedDownloadLeavesNoFile) {
  {
    TLoopbackServer server(HttpResponse("500 Internal Server Error", "oops"));
    EXPECT_EQ(TQtNet().Download(Wide(server.Url("/rss"))), nullptr);
  }
  {
    TNetLimits limits;
    limits.MaxBodyBytes = 100;
    TLoopbackServer server(HttpResponse("200 OK", std::string(1000, 'x')));
    EXPECT_EQ(TQtNet(limits).Download(Wide(server.Url("/big"))), nullptr);
  }
  {
    TNetLimits limits;
    limits.RequestMilliseconds = 200;
    TLoopbackServer server("", true);
    EXPECT_EQ(TQtNet(limits).Download(Wide(server.Url("/slow"))), nullptr);
  }
  EXPECT_EQ(TQtNet().Download(u"file:///etc/passwd"), nullptr);
  EXPECT_TRUE(FTemporary.Entries().empty());
}

TEST_F(NetTest, ADownloadThatCannotBeStoredLeavesNoFile) {
  TLoopbackServer server(HttpResponse("200 OK", std::string(5000, 'x')));
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  // The scope above installs the faulty file system for this test. Writes then fail after 100,
  // well short of the 5000-byte body.
  faulty.FailWritesAfter(100);
  EXPECT_EQ(TQtNet().Download(Wide(server.Url("/rss"))), nullptr);
  faulty.Heal();
  // Heal clears the write fault, and creating a temporary name then fails with ENOSPC, which
  // SaveDownload must turn into null.
  faulty.FailTemporaryFileNames(ENOSPC);
  EXPECT_EQ(SaveDownload("abc"), nullptr);
  EXPECT_TRUE(FTemporary.Entries().empty());
}

TEST_F(NetTest, ProbeTellsAnOpenPortFromAClosedOne) {
  uint16_t closedPort = 0;
  {
    // This server is destroyed at the end of the block, so its port serves as a closed one. The
    // second server is still alive when it is probed.
    TLoopbackServer gone(HttpResponse("200 OK", ""));
    closedPort = gone.Port();
    TLoopbackServer open(HttpResponse("200 OK", ""));
    EXPECT_TRUE(TQtNet().Probe(u"127.0.0.1", open.Port()));
  }
  EXPECT_FALSE(TQtNet().Probe(u"127.0.0.1", closedPort));
  // A name that cannot be resolved is no connection either.
  TNetLimits limits;
  // Names under .invalid never resolve, so Probe must fail, and the 300 ms limit bounds the wait.
  limits.ProbeMilliseconds = 300;
  EXPECT_FALSE(TQtNet(limits).Probe(u"no-such-host.invalid", 80));
}

TEST_F(NetTest, TheFakeAnswersFromItsTableAndRecordsRequests) {
  TFakeNet net;
  THttpReply ok;
  ok.Ok = true;
  ok.Status = 200;
  ok.Body = "<rss/>";
  net.Replies[u"http://feed.example/rss"] = ok;
  // With Reachable off, Probe fails. The PostForm fails as well, and its address has no entry in
  // Replies.
  net.Reachable = false;
  EXPECT_FALSE(net.Probe(u"update.example", 80));
  EXPECT_EQ(net.PostForm(u"http://update.example/u", {{u"appname", u"velmora_win"}}).Ok, false);
  std::unique_ptr<TDownloadedFile> file = net.Download(u"http://feed.example/rss");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ContentOf(file->Path()), "<rss/>");
  EXPECT_EQ(net.Download(u"http://feed.example/other"), nullptr);
  // Every call is recorded whether it hit or missed: the probe (as host:port), the post and both
  // downloads make four.
  ASSERT_EQ(net.Requests.size(), 4u);
  EXPECT_EQ(net.Requests[0].Url, u"update.example:80");
  EXPECT_EQ(net.Requests[1].Method, "POST");
  EXPECT_EQ(net.Requests[1].Body, "appname=velmora_win");
  file.reset();
  EXPECT_TRUE(FTemporary.Entries().empty());
}

}  // namespace
