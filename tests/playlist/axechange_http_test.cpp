// The libcurl client and the AxeChange source against a real HTTP server on 127.0.0.1, started
// by the tests: lengths announced or not, error statuses, cut bodies, refused and silent
// connections, and the document's listing and sends over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "FakeMidiBackend.h"
#include "LoopbackHttpServer.h"
#include "RecordingView.h"
#include "ScriptedCopyUi.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "axechange/AxeChangeSite.h"
#include "axechange/CurlHttpClient.h"
#include "document/ToneferryDoc.h"
#include "export/MarkedFilesExport.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

namespace {

constexpr const char* AXECHANGE_ERROR =
    "Error connecting to AxeChange.\nCheck your internet connection.";

// Short limits so that a silent server ends a test quickly.
constexpr t_httptimeouts QUICK{2000, 500, 500, 2};

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A body larger than one piece of the transfer, with every byte value in it.
std::vector<uint8_t> LargeBody() {
    std::vector<uint8_t> body(100000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 7);
    return body;
}

class CurlClientTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << "python3 did not start the server"; }

    t_httpresponse Get(const std::string& target, const t_httptimeouts& timeouts = QUICK) {
        return client.Get(server.BaseUrl() + target, timeouts,
                          [this](size_t received, std::optional<uint64_t> length) {
                              progress.push_back(received);
                              lengths.push_back(length);
                          });
    }

    LoopbackHttpServer server{TONEFERRY_HTTP_SERVER};
    CCurlHttpClient client;
    std::vector<size_t> progress;
    std::vector<std::optional<uint64_t>> lengths;
};

TEST_F(CurlClientTest, BodyWithAndWithoutContentLength) {
    const auto body = LargeBody();
    server.Serve("/known", body);
    server.Serve("/unknown", body, 200, LoopbackHttpServer::Length::None);

    const t_httpresponse known = Get("/known");
    EXPECT_EQ(known.failure, HttpFailure::None) << known.error;
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.contentLength, std::optional<uint64_t>(body.size()));
    EXPECT_EQ(known.body, body);
    EXPECT_EQ(lengths.back(), std::optional<uint64_t>(body.size()));

    progress.clear();
    lengths.clear();
    const t_httpresponse unknown = Get("/unknown");
    EXPECT_EQ(unknown.failure, HttpFailure::None) << unknown.error;
    EXPECT_FALSE(unknown.contentLength.has_value());
    EXPECT_EQ(unknown.body, body);
    // The body comes in pieces of at most 16384 bytes, each one counted as it comes.
    ASSERT_GE(progress.size(), body.size() / 16384);
    EXPECT_EQ(progress.back(), body.size());
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_LE(progress[i] - (i ? progress[i - 1] : 0), 16384u);
    EXPECT_TRUE(std::all_of(lengths.begin(), lengths.end(), [](auto l) { return !l; }));
}

TEST_F(CurlClientTest, StatusOtherThan200IsAResponseWithItsStatus) {
    const t_httpresponse missing = Get("/nothing-here");
    EXPECT_EQ(missing.failure, HttpFailure::None);
    EXPECT_EQ(missing.status, 404);
}

TEST_F(CurlClientTest, BodyShorterThanAnnounced) {
    server.Serve("/short", Bytes("only a part"), 200, LoopbackHttpServer::Length::Short);
    const t_httpresponse response = Get("/short");
    EXPECT_EQ(response.failure, HttpFailure::ShortBody);
    EXPECT_EQ(response.contentLength, std::optional<uint64_t>(11 + 100));
}

TEST_F(CurlClientTest, RefusedConnection) {
    const t_httpresponse response =
        client.Get("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/", QUICK, {});
    EXPECT_EQ(response.failure, HttpFailure::ConnectFailed);
    EXPECT_FALSE(response.error.empty());
}

TEST_F(CurlClientTest, ServerThatNeverAnswersTimesOut) {
    server.Hang("/silent");
    const t_httpresponse response = Get("/silent");
    EXPECT_EQ(response.failure, HttpFailure::TimedOut);
}

// With a wait handler the request runs in steps, handing the thread over between them: the
// bodies and the failures are the same, and the handler can give a request up.
TEST_F(CurlClientTest, WaitHandlerIsCalledWhileWaitingAndCanGiveTheRequestUp) {
    int calls = 0;
    int allowed = 1000000;
    CCurlHttpClient waiting([&] { return ++calls < allowed; });
    const auto body = LargeBody();
    server.Serve("/known", body);
    server.Hang("/silent");

    const t_httpresponse known = waiting.Get(server.BaseUrl() + "/known", QUICK, {});
    EXPECT_EQ(known.failure, HttpFailure::None) << known.error;
    EXPECT_EQ(known.body, body);
    EXPECT_EQ(waiting.Get(server.BaseUrl() + "/nothing-here", QUICK, {}).status, 404);
    EXPECT_EQ(waiting.Get(server.BaseUrl() + "/silent", QUICK, {}).failure, HttpFailure::TimedOut);

    calls = 0;
    allowed = 3;
    t_httptimeouts patient = QUICK;
    patient.receiveMs = patient.sendMs = 60000;
    const t_httpresponse givenUp = waiting.Get(server.BaseUrl() + "/silent", patient, {});
    EXPECT_EQ(givenUp.failure, HttpFailure::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(givenUp.error.empty());
}

// A body larger than allowed ends the request, whether its length was announced or not, and
// however long it would have gone on.
TEST_F(CurlClientTest, BodyLargerThanAllowedEndsTheRequest) {
    const std::vector<uint8_t> body(40000, 'x');
    server.Serve("/exact", body);
    server.Serve("/unannounced", body, 200, LoopbackHttpServer::Length::None);
    server.Endless("/endless", 65536, 0);
    struct Case {
        const char* target;
        uint64_t limit;
        HttpFailure failure;
    };
    const Case cases[] = {
        {"/exact", body.size(), HttpFailure::None},
        {"/exact", body.size() - 1, HttpFailure::TooLarge},
        {"/unannounced", body.size(), HttpFailure::None},
        {"/unannounced", body.size() - 1, HttpFailure::TooLarge},
        {"/endless", 16 * MEGABYTE, HttpFailure::TooLarge},
    };
    for (const Case& c : cases) {
        t_httptimeouts limits = QUICK;
        limits.maxBodyBytes = c.limit;
        const t_httpresponse response = Get(c.target, limits);
        EXPECT_EQ(response.failure, c.failure) << c.target << " " << c.limit << response.error;
        EXPECT_LE(response.body.size(), c.limit) << c.target;
    }
}

// The whole request is limited besides each wait for data: a server that keeps sending a little
// is given up once the client's clock has gone past the limit (here a clock that leaps 200 s as
// soon as the body has begun).
TEST_F(CurlClientTest, RequestLongerThanAllowedEnds) {
    server.Endless("/drip", 10, 0.05);
    bool bodyBegun = false;
    CCurlHttpClient leaping({}, [&] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(bodyBegun ? 200 : 0);
    });
    t_httptimeouts limits = QUICK;
    limits.receiveMs = limits.sendMs = 10000;
    limits.totalMs = AXECHANGE_LISTING_TIMEOUTS.totalMs;
    const t_httpresponse response =
        leaping.Get(server.BaseUrl() + "/drip", limits, [&](size_t, auto) { bodyBegun = true; });
    EXPECT_EQ(response.failure, HttpFailure::TookTooLong) << response.error;
    EXPECT_TRUE(bodyBegun);
}

TEST_F(CurlClientTest, RequestsCarryTheProgramsUserAgent) {
    server.EchoUserAgent("/agent");
    EXPECT_EQ(Get("/agent").body, Bytes("Toneferry"));
}

// The document over the real client and server, with the device faked.
class AxeChangeOverHttpTest : public ::testing::Test {
  protected:
    AxeChangeOverHttpTest()
        : link(std::make_unique<FakeMidiBackend>(midi), prompts), doc(link, prompts) {
        EXPECT_TRUE(ConnectFakeDevice(link, midi, MODEL_AXEFX_II));
        doc.SetView(&view);
        doc.SetAxeChangeHost("127.0.0.1:" + std::to_string(server.Port()));
    }
    void SetUp() override { ASSERT_TRUE(server.Running()) << "python3 did not start the server"; }

    // A cab listing page of `ids`, each in a name cell followed by an author's cell.
    void ServeCabListing(const std::vector<int>& ids, LoopbackHttpServer::Length length) {
        std::string page = "<html><table>\n";
        for (int id : ids)
            page += "<tr><td class='name'>" + std::to_string(id) +
                    "</td><td class='name'>someone</td></tr>\n";
        page.append(40000, ' ');  // more than one piece of the transfer
        server.Serve("/search-results-cabs.php?search=&fields=all&products=0&setups=0",
                     Bytes(page + "</table></html>"), 200, length);
    }
    std::string CabTarget(int id) { return "/download.php?cab=" + std::to_string(id); }

    LoopbackHttpServer server{TONEFERRY_HTTP_SERVER};
    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link;
    CToneferryDoc doc;
    RecordingView view;
};

TEST_F(AxeChangeOverHttpTest, ListingOfUnknownLengthLoadsAndItemsAreSentOrRefused) {
    ServeCabListing({5, 0, 6, 7}, LoopbackHttpServer::Length::None);
    server.Serve(CabTarget(5), MakePreset(MODEL_AXEFX_II_XL, 5));  // made for another model
    server.Serve(CabTarget(6), Bytes("<html>This cab was removed</html>"));
    server.Serve(CabTarget(7), MakePreset(MODEL_AXEFX_II, 7));

    view.status = "Retrieving AxeChange cabs list, please wait";
    ASSERT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    EXPECT_EQ(doc.ItemCount(), 4u);
    EXPECT_EQ(view.status.rfind("Retrieving AxeChange cabs list, please wait\n", 0), 0u);
    EXPECT_EQ(view.status.substr(view.status.size() - 6), " bytes");

    // Another model: the status line says so, and the listing goes on without a box.
    EXPECT_TRUE(doc.SendFirstItem());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(view.reports.back(), std::make_pair(true, std::string("5")));

    // Id 0 is not on the server, and item 6 is an error page sent with status 200: both are
    // failed downloads, with the box and nothing sent.
    doc.SendNextItem();
    doc.SendNextItem();
    EXPECT_EQ(prompts.boxes, std::vector<std::string>(2, AXECHANGE_ERROR));
    EXPECT_EQ(view.reports.size(), 1u);
    EXPECT_TRUE(midi.sent.empty());

    doc.SendNextItem();
    EXPECT_EQ(view.reports.back(), std::make_pair(false, std::string("7")));
    ASSERT_FALSE(midi.sent.empty());
    EXPECT_EQ(TagOf(midi.sent.back()), 7);
}

TEST_F(AxeChangeOverHttpTest, ItemsWithoutContentLengthFailWhileTheListingLoads) {
    ServeCabListing({8}, LoopbackHttpServer::Length::Exact);
    server.Serve(CabTarget(8), MakePreset(MODEL_AXEFX_II, 8), 200,
                 LoopbackHttpServer::Length::None);
    ASSERT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    EXPECT_FALSE(doc.SendFirstItem());
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{AXECHANGE_ERROR});

    TempFolder folder;
    doc.MarkCurrentItem();
    std::string error;
    EXPECT_FALSE(doc.WriteMarkedItem(0, folder.path().string(), error));
    EXPECT_FALSE(std::filesystem::exists(folder / "axechange_cab_8.syx"));
}

// The export's download of an item waits with the progress dialog's events handled: a cancel
// there gives up a download the server never answers, and the rest of the export with it.
TEST_F(AxeChangeOverHttpTest, CancelGivesUpTheExportsDownloadUnderWay) {
    class CancellingUi : public ScriptedCopyUi {
      public:
        bool KeepWaiting() override { return ++waits < 5; }
        int waits = 0;
    } ui;
    int siteWaits = 0;
    doc.SetSiteWaitHandler([&siteWaits] {
        ++siteWaits;
        return true;  // the window's own wait never cancels
    });
    ServeCabListing({8, 9}, LoopbackHttpServer::Length::Exact);
    server.Serve(CabTarget(8), MakePreset(MODEL_AXEFX_II, 8));
    server.Serve(CabTarget(9), MakePreset(MODEL_AXEFX_II, 9));
    ASSERT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    ASSERT_TRUE(doc.SendFirstItem());
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    server.Hang(CabTarget(8));
    const int waitsBefore = siteWaits;

    TempFolder folder;
    const t_exportreport report = ExportMarkedItems(doc, folder.path().string(), ui);

    EXPECT_EQ(ui.waits, 5);
    EXPECT_EQ(siteWaits, waitsBefore) << "the export waits with its own handler";
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.text, "These files were not downloaded to " + folder.path().string() +
                               ":\n8 (the export was cancelled)\n9 (the export was cancelled)");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// An endless listing and an oversized item end at their limits, and their boxes name them.
TEST_F(AxeChangeOverHttpTest, EndlessListingAndOversizedItemEndAtTheirLimits) {
    server.Endless("/search-results-cabs.php?search=&fields=all&products=0&setups=0", 65536, 0);
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    EXPECT_EQ(doc.ItemCount(), 0u);
    EXPECT_EQ(prompts.boxes,
              std::vector<std::string>{"The AxeChange listing is larger than 16 MB"});

    ServeCabListing({9}, LoopbackHttpServer::Length::Exact);
    std::vector<uint8_t> item = MakePreset(MODEL_AXEFX_II, 9);
    item.resize(4 * MEGABYTE + 1, 0x00);
    server.Serve(CabTarget(9), item);
    ASSERT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs)) << prompts.boxes.back();
    EXPECT_FALSE(doc.SendFirstItem());
    EXPECT_EQ(prompts.boxes.back(), "The AxeChange item is larger than 4 MB");
    EXPECT_TRUE(midi.sent.empty());

    // Marked while it was small, grown past the limit by the export: its box names the limit
    // too, and nothing is written.
    server.Serve(CabTarget(9), MakePreset(MODEL_AXEFX_II, 9));
    ASSERT_TRUE(doc.SendFirstItem());
    ASSERT_TRUE(doc.MarkCurrentItem());
    server.Serve(CabTarget(9), item);
    ScriptedCopyUi ui;
    TempFolder folder;
    const t_exportreport report = ExportMarkedItems(doc, folder.path().string(), ui);
    EXPECT_EQ(report.text, "These files were not downloaded to " + folder.path().string() +
                               ":\n9 (The AxeChange item is larger than 4 MB)");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The process's proxy pointed at the test's server for as long as the object lives, so that any
// request to any address would reach that server and be seen there.
class EverythingThroughLoopback {
  public:
    explicit EverythingThroughLoopback(const std::string& proxy) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* value = getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            if (std::string(name).find("no_") == 0 || std::string(name).find("NO_") == 0)
                unsetenv(name);
            else
                setenv(name, proxy.c_str(), 1);
        }
    }
    ~EverythingThroughLoopback() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// No unusable "AxeChangeHost" value makes the program request anything: with every request of
// the process sent through the test's server, that server sees none, until a usable address is
// given (which shows that a request would have been seen).
TEST_F(AxeChangeOverHttpTest, UnusableHostSettingsRequestNothingAnywhere) {
    const EverythingThroughLoopback proxy(server.BaseUrl());
    const std::string port = std::to_string(server.Port());
    const std::vector<std::string> unusable = {
        "127.0.0.1:" + port + ", backup",
        "ftp://127.0.0.1:" + port,
        "file:///etc/passwd",
        "http://someone@127.0.0.1:" + port,
        "http://127.0.0.1:" + port + "/?next=http://example.org",
        "axechange.fractalaudio.com:http",
        "mailto:axe@example.org",
    };
    for (const std::string& setting : unusable) {
        EXPECT_FALSE(doc.SetAxeChangeHost(setting)) << setting;
        prompts.boxes.clear();
        EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets)) << setting;
        ASSERT_EQ(prompts.boxes.size(), 1u) << setting;
        EXPECT_NE(prompts.boxes[0].find("\"AxeChangeHost\" setting is \"" + setting + "\""),
                  std::string::npos)
            << prompts.boxes[0];
    }
    EXPECT_EQ(server.Requests(), std::vector<std::string>{});

    ASSERT_TRUE(doc.SetAxeChangeHost("axe.invalid"));
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    const std::vector<std::string> seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].rfind("GET http://axe.invalid/search-results.php?", 0), 0u) << seen[0];
}

TEST_F(AxeChangeOverHttpTest, UnreachableSiteFailsTheListing) {
    doc.SetAxeChangeHost("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{AXECHANGE_ERROR});
    EXPECT_EQ(doc.ItemCount(), 0u);
}

}  // namespace
