// The update check and install report against a loopback update service,
// through the real network service with short time-outs; and the pieces
// they are made of: the service's address, the version rule and the file
// download.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daybook/uUpdate.h"
#include "engine/dataset/ZIXDatabase.h"
#include "platform/db/Field.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/ScratchFolder.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace update_test {

using namespace daybook_test_support;
using loopback_http::TLoopbackHttpServer;
using loopback_http::TReply;
using loopback_http::TRequest;

// Drives whole Daybook starts (TDaybookRun) against a TLoopbackHttpServer that the fixture's
// Daybook.ini points at. It then checks what happened from both sides: the net calls the run
// recorded, the requests the server received, the yes/no questions asked, and the InsSetup
// property left in the program folder. The fixture's Respond sends the version path to
// VersionReply and the report path to ReportReply, so each test sets those before starting a run,
// and OnReport lets a test act while a report is in flight. The last three tests call
// CompareVersionReply, UpdateServiceAt and DownloadURLFile directly.
constexpr char VersionBody[] = "appname=velmora_win";
// The exact form body the report must carry. It is compared whole, so a change in field order or
// in the reported version 1.2.0 fails the test.
constexpr char ReportBody[] =
    "mmanufacturer=Microsoft&mmodel=windows&msdkversion=1.2.0&version=1.2.0&appname=velmora_win";
// Stored as DownloadLink in SetUp. It is the only link these tests expect Yes to open, because it
// is a web address.
constexpr char16_t DownloadPage[] = u"https://example.org/daybook/download";

// Reads in binary so a downloaded body is compared byte for byte. A file that was never written
// gives an empty string rather than an error.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A copy of this version, not yet reported, whose Daybook.ini points at a
// loopback update service answering the version and the report as the
// test sets them.
class UpdateCheck : public ::testing::Test {
 protected:
  // The folder starts as version 1.2.0 with InsSetup 0. So, by default, the version reply " 1.2.0
  // " counts as up to date and every start goes on to report.
  void SetUp() override {
    SKIP_WITHOUT_CALENDAR_DATABASE();
    SharedApplication();
    Folder = std::make_unique<TProgramFolder>();
    Folder->SetProperty(u"Version", u"1.2.0");
    Folder->SetProperty(u"InsSetup", u"0");
    Folder->SetProperty(u"DownloadLink", DownloadPage);
    Server = std::make_unique<TLoopbackHttpServer>();
    // Respond captures this, so changing VersionReply, ReportReply or OnReport between runs
    // changes what the next request gets. Any other path gets 404.
    Server->Respond = [this](const TRequest& request) {
      if (request.Path == "/tovalin/update.php") return VersionReply;
      if (request.Path == "/tovalin/profile.php") {
        // OnReport runs before ReportReply is read, so what it does happens while the report waits
        // for its answer.
        if (OnReport) OnReport();
        return ReportReply;
      }
      return TReply{404, "", false};
    };
    // Daybook.ini is written last, once the server has its port.
    PointAt(Server->Origin());
  }

  // Replaces the whole Daybook.ini with a single [Update] Host entry. The host is written
  // unchecked, so tests can plant addresses that are not web addresses.
  void PointAt(const std::string& host) const { Folder->WriteFile("Daybook.ini", "[Update]\nHost=" + host + "\n"); }

  // Request paths in arrival order across every run of the test, since the fixture never clears
  // Requests.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const TRequest& request : Server->Requests) paths.push_back(request.Path);
    return paths;
  }

  // Counts only yes/no dialogs, so other dialog kinds a run shows are not counted as update
  // questions.
  static size_t Questions(const TDaybookRun& run) {
    return size_t(std::count_if(run.Dialogs.Calls.begin(), run.Dialogs.Calls.end(),
                                [](const TFakeDialogs::TCall& call) { return call.Kind == "yesno"; }));
  }

  std::unique_ptr<TProgramFolder> Folder;
  std::unique_ptr<TLoopbackHttpServer> Server;
  // The blanks around the version belong to the default reply; the rule trims them, so it compares
  // equal to 1.2.0.
  TReply VersionReply{200, " 1.2.0 ", false};
  TReply ReportReply{200, "OK", false};
  // Runs as the report arrives, before it is answered.
  std::function<void()> OnReport;
};

// Four hosts without a usable web address: no ini at all, an ftp scheme, a file scheme, and a bare
// host:port with no scheme. Each must leave a normal start with no net call at all, not even a
// probe.
TEST_F(UpdateCheck, WithoutAWebHostNoServiceIsAsked) {
  for (const std::string& host : {std::string(), "ftp://127.0.0.1:" + std::to_string(Server->Port()),
                                  std::string("file:///etc/hosts"), "127.0.0.1:" + std::to_string(Server->Port())}) {
    SCOPED_TRACE(host);
    if (host.empty()) {
      std::filesystem::remove(Folder->File("Daybook.ini"));
    } else {
      PointAt(host);
    }
    {
      TDaybookRun run(*Folder);
      EXPECT_TRUE(run.Started);
      EXPECT_FALSE(run.Application->Terminated());
      EXPECT_TRUE(run.Net.Calls.empty());
    }
    TLoopbackHttpServer::Settle();
    EXPECT_EQ(Server->Connections, 0);
    // InsSetup stays 0, because without a service no report can be accepted.
    EXPECT_EQ(Folder->Property(u"InsSetup"), u"0");
  }
}

// The expected order is a PROBE of host and port, then the version POST, then the report POST. The
// accepted report marks InsSetup 1 in the open table and, once the run closes, in the folder.
TEST_F(UpdateCheck, AnUpToDateCopyIsReportedOnceAndThenNoMore) {
  {
    TDaybookRun run(*Folder);
    EXPECT_TRUE(run.Started);
    EXPECT_FALSE(run.Application->Terminated());
    EXPECT_EQ(Questions(run), 0u);
    const std::string port = std::to_string(Server->Port());
    EXPECT_EQ(run.Net.Calls, (std::vector<std::string>{"PROBE 127.0.0.1:" + port,
                                                       "POST http://127.0.0.1:" + port + "/tovalin/update.php",
                                                       "POST http://127.0.0.1:" + port + "/tovalin/profile.php"}));
    EXPECT_EQ(run.DM().tbProperty.FieldByName(u"InsSetup")->AsInteger(), 1);
  }
  ASSERT_EQ(Server->Requests.size(), 2u);
  EXPECT_EQ(Server->Requests[0].Method, "POST");
  EXPECT_EQ(Server->Requests[0].Path, "/tovalin/update.php");
  EXPECT_EQ(Server->Requests[0].Body, VersionBody);
  EXPECT_EQ(Server->Requests[1].Method, "POST");
  EXPECT_EQ(Server->Requests[1].Path, "/tovalin/profile.php");
  EXPECT_EQ(Server->Requests[1].Body, ReportBody);
  EXPECT_EQ(Folder->Property(u"InsSetup"), u"1");
  {
    // With InsSetup already 1, this start still checks the version but sends no report, which
    // gives three paths in all.
    TDaybookRun again(*Folder);
    EXPECT_TRUE(again.Started);
  }
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/tovalin/update.php", "/tovalin/profile.php", "/tovalin/update.php"}));
}

// OK must appear in the body as written and the status must be 200. "  status: OK, thanks\n" is
// accepted; "ok", "refused" and a 500 with body OK are not. Four runs of two requests each give 8.
TEST_F(UpdateCheck, OnlyAReplyContainingOKAcceptsTheReport) {
  const std::pair<TReply, const char16_t*> cases[] = {
      {{200, "  status: OK, thanks\n", false}, u"1"},
      {{200, "ok", false}, u"0"},
      {{200, "refused", false}, u"0"},
      {{500, "OK", false}, u"0"},
  };
  for (const auto& [reply, stored] : cases) {
    SCOPED_TRACE(reply.Body);
    // Reset before each case so that an accepted case does not stop the next run from reporting.
    Folder->SetProperty(u"InsSetup", u"0");
    ReportReply = reply;
    { TDaybookRun run(*Folder); }
    EXPECT_EQ(Folder->Property(u"InsSetup"), stored);
  }
  EXPECT_EQ(Server->Requests.size(), 8u);
}

TEST_F(UpdateCheck, AReadOnlyDatabaseSendsNoReport) {
  // Another process's hold on the database leaves Daybook only reading it.
  const std::string file = Folder->File("Database/DaybookDB.ZIX");
  // The child opens the same database file and holds it until it receives a message. Sending 'W'
  // tells the parent the hold is in place.
  TChildProcess holder([&file](TChildProcess& child) {
    TZIXDatabase database;
    database.SetDatabaseName("UpdateTestHolder");
    database.SetDatabaseFileName(file);
    database.SetPassword(std::u16string(ShippedDatabasePassword));
    database.Open();
    child.Send('W');
    child.Receive();
  });
  // Waiting for 'W' makes sure the hold exists before Daybook opens the database.
  ASSERT_EQ(holder.Receive(), 'W');
  {
    TDaybookRun run(*Folder);
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.DM().Database.ReadOnly());
    EXPECT_EQ(run.DM().tbProperty.FieldByName(u"InsSetup")->AsInteger(), 0);
  }
  // The version is still checked, but with the database read-only no report goes out.
  EXPECT_EQ(Paths(), std::vector<std::string>{"/tovalin/update.php"});
}

TEST_F(UpdateCheck, ARowHeldInEditKeepsTheEditAndIsReportedAgainNextStart) {
  // The first start's report is refused, so it leaves InsSetup 0. UPDateAPP is then called again
  // by hand, with OnReport putting the row into edit and the reply switched to OK.
  ReportReply = {200, "refused", false};
  {
    TDaybookRun run(*Folder);
    ASSERT_TRUE(run.Started);
    TZIXTable& row = run.DM().tbProperty;
    // The settings window takes the row into edit while the report is on
    // its way, and the report is then accepted.
    OnReport = [&] {
      row.Edit();
      row.FieldByName(u"Lat")->SetAsString(u"36.5");
    };
    ReportReply = {200, "OK", false};
    run.DM().UPDateAPP(run.Dialogs, *run.Application);
    OnReport = nullptr;
    // The accepted report must neither post nor cancel the user's edit, and the row's InsSetup
    // stays 0.
    EXPECT_EQ(row.State(), dsEdit);
    EXPECT_EQ(row.FieldByName(u"Lat")->AsString(), u"36.5");
    EXPECT_EQ(row.FieldByName(u"InsSetup")->AsInteger(), 0);
    EXPECT_FALSE(run.Application->Terminated());
    // The user's save posts the edit without the report's mark.
    row.Post();
  }
  // The post saved Lat 36.5 but not the mark, so the folder still holds 0.
  EXPECT_EQ(Folder->Property(u"InsSetup"), u"0");
  EXPECT_EQ(Folder->Property(u"Lat"), u"36.5");
  {
    TDaybookRun again(*Folder);
    EXPECT_EQ(again.DM().tbProperty.FieldByName(u"InsSetup")->AsInteger(), 1);
  }
  // The first start gives update and profile, the manual call update and profile, and the second
  // start update and profile, where OK finally marks 1.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/tovalin/update.php", "/tovalin/profile.php", "/tovalin/update.php",
                                               "/tovalin/profile.php", "/tovalin/update.php", "/tovalin/profile.php"}));
}

// "1.2.1\r\n" trims to 1.2.1, which is newer than 1.2.0. Each start asks once and the test
// dialogs' default No ends the application before it starts. A second call answered Yes opens the
// link only for the https page, and ends again.
TEST_F(UpdateCheck, ANewerVersionAsksAndEndsWhateverTheAnswer) {
  // What Yes opens: the download page only when it is a web address.
  const std::pair<const char16_t*, std::vector<std::u16string>> cases[] = {
      {DownloadPage, {DownloadPage}},
      {u"javascript:alert(1)", {}},
      {u"file:///etc/passwd", {}},
      {u"mailto:someone@example.org", {}},
  };
  VersionReply = {200, "1.2.1\r\n", false};
  for (const auto& [link, opened] : cases) {
    SCOPED_TRACE(WideToUtf8(link));
    Folder->SetProperty(u"DownloadLink", link);
    TDaybookRun run(*Folder);
    // Asked as the main window is made: the test's dialogs answer No.
    EXPECT_TRUE(run.Application->Terminated());
    EXPECT_FALSE(run.Started);
    ASSERT_EQ(Questions(run), 1u);
    EXPECT_EQ(run.Dialogs.Calls.back().Text, NewVersionQuestion);
    EXPECT_EQ(run.Dialogs.Calls.back().Icon, mtInformation);
    EXPECT_TRUE(run.Shell.OpenedLinks.empty());
    // Asked again, answered Yes.
    run.Dialogs.YesNoAnswers.push_back(true);
    run.DM().UPDateAPP(run.Dialogs, *run.Application);
    EXPECT_EQ(Questions(run), 2u);
    EXPECT_EQ(run.Shell.OpenedLinks, opened);
    EXPECT_TRUE(run.Application->Terminated());
  }
  // A newer version sends no report.
  EXPECT_EQ(Paths(), std::vector<std::string>(8, "/tovalin/update.php"));
  EXPECT_EQ(Folder->Property(u"InsSetup"), u"0");
}

TEST_F(UpdateCheck, EndingForANewerVersionCancelsAPendingEditOfTheRow) {
  // InsSetup 1 keeps the start from reporting. The later check, answering 1.3 with Yes, must
  // cancel the pending edit, so Lat goes back to its old value in the row and in the folder.
  Folder->SetProperty(u"InsSetup", u"1");
  TDaybookRun run(*Folder);
  ASSERT_TRUE(run.Started);
  TZIXTable& row = run.DM().tbProperty;
  const std::u16string latitude = row.FieldByName(u"Lat")->AsString();
  row.Edit();
  row.FieldByName(u"Lat")->SetAsString(u"36.5");
  VersionReply = {200, "1.3", false};
  run.Dialogs.YesNoAnswers.push_back(true);
  run.DM().UPDateAPP(run.Dialogs, *run.Application);
  EXPECT_TRUE(run.Application->Terminated());
  EXPECT_EQ(run.Shell.OpenedLinks, std::vector<std::u16string>{DownloadPage});
  EXPECT_EQ(row.State(), dsBrowse);
  EXPECT_EQ(row.FieldByName(u"Lat")->AsString(), latitude);
  EXPECT_EQ(Folder->Property(u"Lat"), latitude);
}

// Any reply that is not a newer dotted version counts as up to date, including V1.2.0, a sign-in
// page and an empty body. 1.2 and 01.2.0 equal 1.2.0, and 1.1.9 is older. A 500 or 404 stops after
// the version request, with no report and no question.
TEST_F(UpdateCheck, OnlyANewerVersionCountsAndAFailedCheckIsNoCheck) {
  // reported: the reply counted as up to date, so the report followed.
  const std::pair<TReply, bool> cases[] = {
      {{200, "V1.2.0", false}, true},
      {{200, "1.2.0-beta", false}, true},
      {{200, "<html><body>Sign in to the network</body></html>", false}, true},
      {{200, "1.1.9", false}, true},
      {{200, "1.2", false}, true},
      {{200, "01.2.0", false}, true},
      {{200, "1..3", false}, true},
      {{200, "", false}, true},
      {{500, "1.3.0", false}, false},
      {{404, "", false}, false},
  };
  // Not accepted, so that every start reports again.
  ReportReply = {200, "not yet", false};
  for (const auto& [reply, reported] : cases) {
    SCOPED_TRACE(std::to_string(reply.Status) + " " + reply.Body);
    VersionReply = reply;
    // New requests are counted per case because Requests accumulates through the loop.
    const size_t before = Server->Requests.size();
    {
      TDaybookRun run(*Folder);
      EXPECT_TRUE(run.Started);
      EXPECT_FALSE(run.Application->Terminated());
      EXPECT_EQ(Questions(run), 0u);
    }
    EXPECT_EQ(Server->Requests.size() - before, reported ? 2u : 1u);
  }
}

TEST_F(UpdateCheck, AServerThatNeverAnswersLeavesANormalStartAndTheWindowHandlingEvents) {
  // Silent makes the server leave the version request unanswered.
  VersionReply.Silent = true;
  bool handled = false;
  QObject timerOwner;
  // This 50 ms timer can fire during the run only if waiting for the reply keeps processing
  // events.
  QTimer::singleShot(50, &timerOwner, [&] { handled = true; });
  const auto began = std::chrono::steady_clock::now();
  TDaybookRun run(*Folder);
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(run.Started);
  EXPECT_FALSE(run.Application->Terminated());
  EXPECT_EQ(Questions(run), 0u);
  // The timer ran while the check waited for its reply.
  EXPECT_TRUE(handled);
  // The check gave up at its time-out (with room for a slow machine).
  EXPECT_LT(waited, std::chrono::milliseconds(TestNetLimits().RequestMilliseconds * 4));
  // Only the version request arrives: with no reply there is no report.
  EXPECT_EQ(Paths(), std::vector<std::string>{"/tovalin/update.php"});
}

TEST_F(UpdateCheck, AClosedPortIsTriedThreeTimesAndAskedNothing) {
  const std::string port = std::to_string(Server->Port());
  // With the port closed, Net.Calls must hold exactly three probes and no POST.
  Server->Close();
  TDaybookRun run(*Folder);
  EXPECT_TRUE(run.Started);
  EXPECT_EQ(run.Net.Calls, std::vector<std::string>(3, "PROBE 127.0.0.1:" + port));
}

TEST(UpdateVersionRule, OnlyDottedDigitsGreaterThanThisVersionAreNewer) {
  const std::tuple<const char*, const char16_t*, TVersionCheck> cases[] = {
      {" 1.2.0 ", u"1.2.0", TVersionCheck::UpToDate},
      {"1.2.1", u"1.2.0", TVersionCheck::Newer},
      {"\t1.10\r\n", u"1.9", TVersionCheck::Newer},
      {"2", u"1.99.99", TVersionCheck::Newer},
      {"1.2.0.1", u"1.2", TVersionCheck::Newer},
      {"1.2.0.0", u"1.2", TVersionCheck::UpToDate},
      {"99999999999999999999999.0", u"99999999999999999999998.9", TVersionCheck::Newer},
      {"1.1.9", u"1.2.0", TVersionCheck::UpToDate},
      {"V1.2.1", u"1.2.0", TVersionCheck::UpToDate},
      {"1.2.1-beta", u"1.2.0", TVersionCheck::UpToDate},
      {"1.2.1.", u"1.2.0", TVersionCheck::UpToDate},
      {"-1.3", u"1.2.0", TVersionCheck::UpToDate},
      {"1.3", u"", TVersionCheck::UpToDate},
      {"1.3", u"1.2a", TVersionCheck::UpToDate},
  };
  for (const auto& [reply, version, expected] : cases) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(CompareVersionReply(reply, version), expected);
  }
}

// Only http and https bases are accepted. Blanks are trimmed, any path on the base is dropped, and
// the origin always carries a port, 80 or 443 when none is written. Anything else gives an empty
// origin and host and port 0.
TEST(UpdateServiceAddress, AWebBaseAddressGivesTheOriginHostAndPort) {
  const std::tuple<const char16_t*, const char16_t*, const char16_t*, uint16_t> cases[] = {
      {u"http://updates.example.org", u"http://updates.example.org:80", u"updates.example.org", 80},
      {u" https://updates.example.org/daybook/ ", u"https://updates.example.org:443", u"updates.example.org", 443},
      {u"http://127.0.0.1:8081/", u"http://127.0.0.1:8081", u"127.0.0.1", 8081},
      {u"", u"", u"", 0},
      {u"updates.example.org", u"", u"", 0},
      {u"ftp://updates.example.org", u"", u"", 0},
      {u"file:///tmp/update", u"", u"", 0},
  };
  for (const auto& [base, origin, host, port] : cases) {
    SCOPED_TRACE(WideToUtf8(base));
    const TUpdateService service = UpdateServiceAt(base);
    EXPECT_EQ(service.Origin, origin);
    EXPECT_EQ(service.Host, host);
    EXPECT_EQ(service.Port, port);
  }
  // Address joins the path to the origin, so the base's own /x is dropped.
  EXPECT_EQ(UpdateServiceAt(u"http://127.0.0.1:8081/x").Address(UpdateVersionPath),
            u"http://127.0.0.1:8081/tovalin/update.php");
}

// A good download writes exactly the body fetched with a GET. A file: address and a 500 reply both
// return false.
TEST(DownloadURLFile, WritesTheBodyOnlyForAWebAddressThatAnswers) {
  SharedApplication();
  TScratchFolder scratch;
  TLoopbackHttpServer server;
  server.Respond = [](const TRequest&) { return TReply{200, "<rss>feed</rss>", false}; };
  loopback_http::TRecordingNet net(TestNetLimits());
  const std::string fetched = scratch.File("fetched.xml");
  EXPECT_TRUE(DownloadURLFile(net, Utf8ToWide(server.Origin() + "/feed.xml"), fetched));
  EXPECT_EQ(ReadWholeFile(fetched), "<rss>feed</rss>");
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(server.Requests[0].Method, "GET");
  EXPECT_EQ(server.Requests[0].Path, "/feed.xml");
  // Both refusals use the same target name, so the final exists check covers both of them.
  const std::string refused = scratch.File("refused.xml");
  EXPECT_FALSE(DownloadURLFile(net, u"file:///etc/hosts", refused));
  server.Respond = [](const TRequest&) { return TReply{500, "error", false}; };
  EXPECT_FALSE(DownloadURLFile(net, Utf8ToWide(server.Origin() + "/feed.xml"), refused));
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace update_test
