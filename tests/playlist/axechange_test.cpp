// The AxeChange source against a scripted HTTP client: addresses, the listing's scraping rule,
// the download checks, and the document's listing and send paths with every failure they have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedCopyUi.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "axechange/AxeChangeCollection.h"
#include "axechange/AxeChangeSite.h"
#include "document/ToneferryDoc.h"
#include "export/MarkedFilesExport.h"
#include "link/DeviceLink.h"
#include "state/SqliteAuditionStore.h"
#include "sysex/Sysex.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* AXECHANGE_ERROR =
    "Error connecting to AxeChange.\nCheck your internet connection.";
constexpr const char* BASE = "http://axe.test";
constexpr const char* PRESET_LISTING_II =
    "http://axe.test/search-results.php?search=&fields=all&products=1&setups=0";
constexpr const char* PRESET_LISTING_XL =
    "http://axe.test/search-results.php?search=&fields=all&products=5&setups=0";
constexpr const char* CAB_LISTING =
    "http://axe.test/search-results-cabs.php?search=&fields=all&products=0&setups=0";

std::string PresetUrl(int id) {
    return std::string(BASE) + "/download.php?preset=" + std::to_string(id);
}

// ---------------------------------------------------------------------------------------------
// Addresses and names

TEST(AxeChangeSite, BaseUrlFromTheHostSetting) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "http://axechange.fractalaudio.com"},
        {"  ", "http://axechange.fractalaudio.com"},
        {"example.org", "http://example.org"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {" example.org/ ", "http://example.org"},
        {"http://example.org:81/", "http://example.org:81"},
        {"HTTPS://example.org", "HTTPS://example.org"},
        {"https://example.org/axe//", "https://example.org/axe"},
        {"[::1]:8080", "http://[::1]:8080"},
        {"axe-mirror.example_1.org:65535", "http://axe-mirror.example_1.org:65535"},
        // Anything else is no address: none stands in for it.
        {"127.0.0.1:18081, backup", std::nullopt},  // a list, as the settings file gives it back
        {"a.org,b.org", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"http://", std::nullopt},
        {"http://user:secret@example.org", std::nullopt},
        {"http://example.org/search?x=1", std::nullopt},
        {"http://example.org#top", std::nullopt},
        {"example.org:0", std::nullopt},
        {"example.org:65536", std::nullopt},
        {"example.org:", std::nullopt},
        {"example .org", std::nullopt},
        {"-example.org", std::nullopt},
        {"[::1", std::nullopt},
        {"http:/example.org", std::nullopt},
    };
    for (const auto& [setting, url] : cases)
        EXPECT_EQ(AxeChangeBaseUrl(setting), url) << "setting '" << setting << "'";
}

TEST(AxeChangeSite, ListingAndDownloadAddresses) {
    EXPECT_EQ(AxeChangeListingUrl(BASE, AxeChangeListing::Presets, MODEL_AXEFX_II),
              PRESET_LISTING_II);
    EXPECT_EQ(AxeChangeListingUrl(BASE, AxeChangeListing::Presets, MODEL_AXEFX_II_XL),
              PRESET_LISTING_XL);
    // The XL+ takes the XL's listing.
    EXPECT_EQ(AxeChangeListingUrl(BASE, AxeChangeListing::Presets, MODEL_AXEFX_II_XL_PLUS),
              PRESET_LISTING_XL);
    EXPECT_EQ(AxeChangeListingUrl(BASE, AxeChangeListing::Cabs, MODEL_AXEFX_II_XL), CAB_LISTING);

    EXPECT_EQ(AxeChangeDownloadUrl(BASE, AxeChangeListing::Presets, 1234), PresetUrl(1234));
    EXPECT_EQ(AxeChangeDownloadUrl(BASE, AxeChangeListing::Cabs, 77),
              "http://axe.test/download.php?cab=77");
    EXPECT_EQ(AxeChangeDownloadUrl(BASE, AxeChangeListing::Cabs, -5),
              "http://axe.test/download.php?cab=-5");

    EXPECT_EQ(AxeChangeFileName(AxeChangeListing::Presets, 1234), "axechange_preset_1234.syx");
    EXPECT_EQ(AxeChangeFileName(AxeChangeListing::Cabs, 0), "axechange_cab_0.syx");
}

// ---------------------------------------------------------------------------------------------
// Scraping

TEST(AxeChangeScrape, OddNumberedNameCellsGiveTheIds) {
    const std::string M = "<td class='name'>";
    struct Case {
        const char* what;
        std::string page;
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"no marker", "<html><td class=\"name\">5</td></html>", {}},
        {"empty page", "", {}},
        {"one marker", M + "17</td>", {17}},
        {"three markers: 1st and 3rd", M + "1</td>" + M + "2</td>" + M + "3</td>", {1, 3}},
        {"four markers: 1st and 3rd",
         M + "1</td>" + M + "2</td>" + M + "3</td>" + M + "4</td>",
         {1, 3}},
        {"white space and sign", M + " \t\n+42 x</td>" + M + "a</td>" + M + "-7</td>", {42, -7}},
        {"text that is no number gives 0", M + "Clean Tone 12</td>", {0}},
        {"digits up to the first other character", M + "12ab34</td>", {12}},
        {"no '<' after the last cell: 0 and the end", M + "99", {0}},
        {"the same id twice", M + "5<" + M + "x<" + M + "5<", {5, 5}},
        {"out of range is clipped",
         M + "99999999999<" + M + "x<" + M + "-99999999999<",
         {2147483647, -2147483647 - 1}},
        {"marker at the very end", "junk" + M, {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrapeAxeChangeIds(Bytes(c.page)), c.ids) << c.what;
}

TEST(AxeChangeScrape, ZeroBytesAreOrdinaryText) {
    std::vector<uint8_t> page = Bytes("<td class='name'>8</td>");
    page.insert(page.begin(), {0x00, 'x', 0x00});
    page.push_back(0x00);
    EXPECT_EQ(ScrapeAxeChangeIds(page), std::vector<int32_t>{8});
}

// ---------------------------------------------------------------------------------------------
// Reading the listing and the items

TEST(AxeChangeFetch, ListingIsReadOnlyWhenComplete) {
    const auto page = ListingPage({11, 22});
    struct Case {
        const char* what;
        t_httpresponse response;
        AxeChangeFetch outcome;
        std::string failure;  // what the user is told
    };
    auto with = [&](auto change) {
        t_httpresponse response = Page(page);
        change(response);
        return response;
    };
    const AxeChangeFetch done = AxeChangeFetch::Done, failed = AxeChangeFetch::Failed;
    const std::string connection = AXECHANGE_ERROR;
    const std::vector<Case> cases = {
        {"complete", Page(page), done, ""},
        {"no Content-Length: read to the end", with([](auto& r) { r.contentLength.reset(); }), done,
         ""},
        {"Content-Length 0: read to the end", with([](auto& r) { r.contentLength = 0; }), done, ""},
        {"status 404", with([](auto& r) { r.status = 404; }), failed, connection},
        {"status 204", with([](auto& r) { r.status = 204; }), failed, connection},
        {"short body", with([](auto& r) { r.contentLength = r.body.size() + 1; }), failed,
         connection},
        {"short body seen by the client", with([](auto& r) { r.failure = HttpFailure::ShortBody; }),
         failed, connection},
        {"empty body without length", with([](auto& r) {
             r.body.clear();
             r.contentLength.reset();
         }),
         failed, connection},
        {"time-out", with([](auto& r) { r.failure = HttpFailure::TimedOut; }), failed, connection},
        {"connection failed", with([](auto& r) { r.failure = HttpFailure::ConnectFailed; }), failed,
         connection},
        {"too large", with([](auto& r) { r.failure = HttpFailure::TooLarge; }), failed,
         "The AxeChange listing is larger than 16 MB"},
        {"too long", with([](auto& r) { r.failure = HttpFailure::TookTooLong; }), failed,
         "The AxeChange listing took longer than 120 seconds"},
        {"given up", with([](auto& r) { r.failure = HttpFailure::Cancelled; }),
         AxeChangeFetch::Cancelled, ""},
    };
    for (const auto& c : cases) {
        ScriptedHttpClient http;
        http.responses[CAB_LISTING] = c.response;
        std::vector<int32_t> ids{99};
        std::string failure;
        EXPECT_EQ(FetchAxeChangeListing(http, CAB_LISTING, nullptr, ids, &failure), c.outcome)
            << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_EQ(ids, c.outcome == done ? std::vector<int32_t>({11, 22}) : std::vector<int32_t>{})
            << c.what;
        ASSERT_EQ(http.requests.size(), 1u);
        const t_httptimeouts& limits = http.requests[0].timeouts;
        EXPECT_EQ(limits.receiveMs, 10000);
        EXPECT_EQ(limits.connectAttempts, 5);
        EXPECT_EQ(limits.totalMs, 120000);
        EXPECT_EQ(limits.maxBodyBytes, 16u * 1024 * 1024);
    }
}

TEST(AxeChangeFetch, ByteCountIsReportedOnlyForAPageOfUnknownLength) {
    ScriptedHttpClient http;
    http.piece = 100;
    std::vector<uint8_t> page = ListingPage({1});
    page.resize(250, ' ');
    http.responses[CAB_LISTING] = Page(page);
    std::vector<size_t> counts;
    std::vector<int32_t> ids;
    const auto count = [&](size_t received) { counts.push_back(received); };

    ASSERT_EQ(FetchAxeChangeListing(http, CAB_LISTING, count, ids), AxeChangeFetch::Done);
    EXPECT_TRUE(counts.empty());

    http.responses[CAB_LISTING].contentLength.reset();
    ASSERT_EQ(FetchAxeChangeListing(http, CAB_LISTING, count, ids), AxeChangeFetch::Done);
    EXPECT_EQ(counts, (std::vector<size_t>{100, 200, 250}));
}

TEST(AxeChangeFetch, DownloadNeedsStatus200ExactLengthAndASysExImage) {
    const auto preset = MakePreset(MODEL_AXEFX_II, 1);
    struct Case {
        const char* what;
        t_httpresponse response;
        bool ok;
        std::string failure;  // what the user is told
    };
    auto with = [&](auto change) {
        t_httpresponse response = Page(preset);
        change(response);
        return response;
    };
    const std::string connection = AXECHANGE_ERROR;
    const std::vector<Case> cases = {
        {"complete", Page(preset), true, ""},
        {"no Content-Length", with([](auto& r) { r.contentLength.reset(); }), false, connection},
        {"Content-Length 0", with([](auto& r) { r.contentLength = 0; }), false, connection},
        {"status 404", with([](auto& r) { r.status = 404; }), false, connection},
        {"short body", with([](auto& r) { r.contentLength = r.body.size() + 10; }), false,
         connection},
        {"time-out", with([](auto& r) { r.failure = HttpFailure::TimedOut; }), false, connection},
        {"an error page with status 200", Page(Bytes("<html>No such preset</html>")), false,
         connection},
        {"too large", with([](auto& r) { r.failure = HttpFailure::TooLarge; }), false,
         "The AxeChange item is larger than 4 MB"},
        {"too long", with([](auto& r) { r.failure = HttpFailure::TookTooLong; }), false,
         "The AxeChange item took longer than 120 seconds"},
    };
    for (const auto& c : cases) {
        ScriptedHttpClient http;
        http.responses[PresetUrl(3)] = c.response;
        std::vector<uint8_t> bytes;
        std::string failure;
        EXPECT_EQ(
            DownloadAxeChangeItem(http, PresetUrl(3), bytes, &failure) == AxeChangeFetch::Done,
            c.ok)
            << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_EQ(bytes, c.ok ? preset : std::vector<uint8_t>{}) << c.what;
        const t_httptimeouts& limits = http.requests.at(0).timeouts;
        EXPECT_EQ(limits.receiveMs, 60000);
        EXPECT_EQ(limits.totalMs, 120000);
        EXPECT_EQ(limits.maxBodyBytes, 4u * 1024 * 1024);
    }
}

TEST(AxeChangeCollection, SavesEachItemAsDownloadedUnderItsModesName) {
    TempFolder folder;
    auto http = std::make_shared<ScriptedHttpClient>();
    const auto preset = MakePreset(MODEL_AXEFX_II_XL, 4);
    http->responses[PresetUrl(1234)] = Page(preset);
    http->responses["http://axe.test/download.php?cab=1234"] = Page(preset);
    http->responses[PresetUrl(5)] = Page(Bytes("<html>gone</html>"));

    CAxeChangeCollection presets(AxeChangeListing::Presets, {1234, 5, 0}, http, BASE);
    CAxeChangeCollection cabs(AxeChangeListing::Cabs, {1234}, http, BASE);
    EXPECT_EQ(presets.Name(0), "1234");
    EXPECT_STREQ(presets.ModeTitle(), "AxeChange");

    std::string error;
    ASSERT_TRUE(presets.WriteItem(0, folder.path().string() + "/", error)) << error;
    ASSERT_TRUE(cabs.WriteItem(0, folder.path().string(), error)) << error;
    for (const char* name : {"axechange_preset_1234.syx", "axechange_cab_1234.syx"}) {
        std::ifstream in(folder / name, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), preset) << name;
    }
    // An error page and an id the site does not know are not saved.
    EXPECT_FALSE(presets.WriteItem(1, folder.path().string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(presets.WriteItem(2, folder.path().string(), error));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// The export's download is checked as a send checks it: bytes a send would refuse as damaged are
// not saved, and the error names the damage.
TEST(AxeChangeCollection, DamagedDownloadIsNotSaved) {
    const auto preset = MakePreset(MODEL_AXEFX_II, 4);
    auto badChecksum = preset;
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    const std::vector<uint8_t> cutShort(preset.begin(), preset.end() - 11);
    auto statusInside = preset;
    statusInside[14] = 0x90;
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
             {"bad checksum", badChecksum},
             {"cut short", cutShort},
             {"status byte inside", statusInside}}) {
        TempFolder folder;
        auto http = std::make_shared<ScriptedHttpClient>();
        http->responses[PresetUrl(7)] = Page(bytes);
        CAxeChangeCollection presets(AxeChangeListing::Presets, {7}, http, BASE);
        std::string error;
        EXPECT_FALSE(presets.WriteItem(0, folder.path().string(), error)) << what;
        EXPECT_TRUE(error.starts_with("damaged download: ")) << what << ": " << error;
        EXPECT_TRUE(fs::is_empty(folder.path())) << what;
    }
}

// ---------------------------------------------------------------------------------------------
// The document

class AxeChangeDocumentTest : public ::testing::Test {
  protected:
    explicit AxeChangeDocumentTest(uint8_t model = MODEL_AXEFX_II)
        : link(std::make_unique<FakeMidiBackend>(midi), prompts), doc(link, prompts) {
        EXPECT_TRUE(ConnectFakeDevice(link, midi, model));
        doc.SetView(&view);
        doc.SetHttpClient(http);
        doc.SetAxeChangeHost(BASE);
    }

    // Tags of the presets that reached the device, in order.
    std::vector<int> SentTags() const { return PresetTags(midi.sent); }

    // A preset listing of `ids`, each served as a preset tagged with its id.
    void ServePresets(const std::vector<int>& ids) {
        http->responses[PRESET_LISTING_II] = Page(ListingPage(ids));
        for (int id : ids)
            http->responses[PresetUrl(id)] = Page(MakePreset(MODEL_AXEFX_II, uint8_t(id)));
    }

    bool StartListing() {
        view.status = "Retrieving AxeChange presets list, please wait";
        return doc.LoadAxeChangeListing(AxeChangeListing::Presets) && doc.SendFirstItem();
    }

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link;
    CToneferryDoc doc;
    RecordingView view;
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
};

TEST_F(AxeChangeDocumentTest, ListingIsAuditionedItemByItem) {
    ServePresets({10, 20, 30});
    ASSERT_TRUE(StartListing());
    EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_PRESETS);
    EXPECT_EQ(doc.ItemCount(), 3u);
    EXPECT_EQ(doc.ItemName(0), "10");
    EXPECT_EQ(doc.ModeLine(), "AxeChange Mode - File 1/3 - 0 file(s) marked\n");
    EXPECT_EQ(view.reports, (std::vector<std::pair<bool, std::string>>{{false, "10"}}));
    EXPECT_TRUE(view.On(Control::Mark));
    EXPECT_TRUE(view.On(Control::Next));

    doc.SendNextItem();
    doc.SendNextItem();
    doc.SendPreviousItem();
    EXPECT_EQ(SentTags(), (std::vector<int>{10, 20, 30, 20}));
    EXPECT_TRUE(prompts.boxes.empty());
    // Nothing is cached: every send downloads again.
    EXPECT_EQ(http->requests.size(), 5u);
    EXPECT_EQ(http->requests.back().url, PresetUrl(20));
}

TEST_F(AxeChangeDocumentTest, PageOfUnknownLengthShowsTheBytesReadUnderTheWaitText) {
    ServePresets({1, 2});
    http->responses[PRESET_LISTING_II].contentLength.reset();
    http->piece = 20;
    http->responses[PRESET_LISTING_II].body.resize(45, ' ');
    doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
    EXPECT_EQ(doc.ItemCount(), 1u);  // the cut page holds one name cell
    const std::string wait = "Retrieving AxeChange presets list, please wait";
    const auto shown = [&](const std::string& text) {
        return std::find(view.statuses.begin(), view.statuses.end(), text) != view.statuses.end();
    };
    for (const char* count : {"\n20 bytes", "\n40 bytes", "\n45 bytes"})
        EXPECT_TRUE(shown(wait + count)) << count;
}

TEST_F(AxeChangeDocumentTest, FailedListingShowsTheBoxAndLeavesAnEmptyListing) {
    http->responses[PRESET_LISTING_II] = Page(ListingPage({1}));
    http->responses[PRESET_LISTING_II].status = 500;
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_EQ(prompts.boxes,
              std::vector<std::string>{
                  "Error connecting to AxeChange.\nCheck your internet connection."});
    EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_PRESETS);
    EXPECT_EQ(doc.ItemCount(), 0u);
    EXPECT_EQ(view.status, "Retrieving AxeChange presets list, please wait");
}

// A page without ids (a changed layout, a login page of a public network) is no listing.
TEST_F(AxeChangeDocumentTest, ListingWithoutIdsSaysSoAndSendsNothing) {
    http->responses[PRESET_LISTING_II] = Page(Bytes("<html>no results</html>"));
    http->responses[CAB_LISTING] = Page(Bytes("<html>Sign in to this network</html>"));
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    EXPECT_EQ(prompts.boxes, (std::vector<std::string>{"The AxeChange listing held no presets",
                                                       "The AxeChange listing held no IRs"}));
    EXPECT_EQ(doc.ItemCount(), 0u);
    EXPECT_FALSE(doc.SendFirstItem());
    EXPECT_TRUE(view.reports.empty());
}

// The wait cursor shows during each request and has ended before any box about it.
TEST_F(AxeChangeDocumentTest, WaitCursorEndsBeforeEveryBox) {
    std::vector<int> cursorsAtBox;
    prompts.onBox = [&](const std::string&) { cursorsAtBox.push_back(view.waitCursor); };
    ServePresets({1, 2});
    http->responses[PresetUrl(2)].status = 500;
    ASSERT_TRUE(StartListing());
    doc.SendNextItem();  // a failed download
    http->responses[PRESET_LISTING_II].failure = HttpFailure::TimedOut;
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(cursorsAtBox, (std::vector<int>{0, 0}));
    EXPECT_EQ(view.waitCursorShown, 4);  // two listings, two items
    EXPECT_EQ(view.waitCursor, 0);
}

// Given up by the user: a listing is as a failed one, an item is not sent, and no box says so.
TEST_F(AxeChangeDocumentTest, RequestsGivenUpShowNoBox) {
    ServePresets({1, 2});
    ASSERT_TRUE(StartListing());
    http->responses[PresetUrl(2)].failure = HttpFailure::Cancelled;
    view.status = "before";
    doc.SendNextItem();
    EXPECT_EQ(SentTags(), std::vector<int>{1});
    EXPECT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.status, "before");

    http->responses[PRESET_LISTING_II].failure = HttpFailure::Cancelled;
    EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_EQ(doc.ItemCount(), 0u);
    EXPECT_TRUE(prompts.boxes.empty());
}

// An "AxeChangeHost" setting that is no address: the listing says which setting and value, and
// nothing is requested, of the public site least of all.
TEST_F(AxeChangeDocumentTest, UnusableHostSettingRequestsNothing) {
    for (const std::string setting : {"ftp://axe.test", "127.0.0.1:18081, backup"}) {
        EXPECT_FALSE(doc.SetAxeChangeHost(setting)) << setting;
        prompts.boxes.clear();
        EXPECT_FALSE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs)) << setting;
        ASSERT_EQ(prompts.boxes.size(), 1u) << setting;
        EXPECT_NE(prompts.boxes[0].find("\"AxeChangeHost\""), std::string::npos);
        EXPECT_NE(prompts.boxes[0].find("\"" + setting + "\""), std::string::npos);
        EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_CABS);
        EXPECT_EQ(doc.ItemCount(), 0u);
    }
    EXPECT_TRUE(http->requests.empty());
    EXPECT_TRUE(doc.SetAxeChangeHost(BASE));
}

TEST_F(AxeChangeDocumentTest, FailedDownloadShowsTheBoxAndLeavesTheStatusAlone) {
    ServePresets({1, 0});
    http->responses.erase(PresetUrl(0));  // id 0: the site has no such item
    http->responses[PresetUrl(1)].status = 404;
    ASSERT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    view.status = "before";
    doc.EnableControl(Control::Mark, true);

    EXPECT_FALSE(doc.SendFirstItem());
    doc.SendNextItem();
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes.back(),
              "Error connecting to AxeChange.\nCheck your internet connection.");
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(view.status, "before");
    EXPECT_TRUE(view.On(Control::Mark));
    EXPECT_TRUE(midi.sent.empty());
}

TEST_F(AxeChangeDocumentTest, ErrorPageWithStatus200IsAFailedDownloadNotASend) {
    ServePresets({7});
    http->responses[PresetUrl(7)] = Page(Bytes("<html><body>Database error</body></html>"));
    view.status = "before";
    EXPECT_FALSE(StartListing());
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(view.status, "Retrieving AxeChange presets list, please wait");
    EXPECT_TRUE(midi.sent.empty());
}

TEST_F(AxeChangeDocumentTest, ItemForAnotherModelIsShownInTheStatusLineOnly) {
    ServePresets({3});
    http->responses[PresetUrl(3)] = Page(MakePreset(MODEL_AXEFX_II_XL, 3));
    doc.EnableControl(Control::Mark, true);
    EXPECT_TRUE(StartListing());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(view.reports, (std::vector<std::pair<bool, std::string>>{{true, "3"}}));
    EXPECT_FALSE(view.On(Control::Mark));
    EXPECT_TRUE(midi.sent.empty());
}

// An item that came but was refused, or whose send failed, shows the sender's own reason in its
// box, never the connection message.
TEST_F(AxeChangeDocumentTest, RefusedOrUnsentItemShowsTheSendersReason) {
    std::vector<uint8_t> damaged = MakePreset(MODEL_AXEFX_II, 3);
    damaged[20] ^= 0x01;  // a wrong checksum
    struct Case {
        const char* what;
        std::vector<uint8_t> item;
        bool midiFails;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"firmware",
         {0xF0, 0x00, 0x01, 0x74, MODEL_AXEFX_II, FN_FIRMWARE, 0x00, 0x00, 0x00, 0x00, 0xF7},
         false,
         "I can only send IRs, presets or banks\nThis file is a firmware"},
        {"damaged", damaged, false, "This file is damaged and was not sent\n"},
        // The fake MIDI layer gives no reason of its own.
        {"MIDI failure", MakePreset(MODEL_AXEFX_II, 3), true,
         "The file could not be sent to the device"},
    };
    for (const Case& c : cases) {
        prompts.boxes.clear();
        view.reports.clear();
        ServePresets({3});
        http->responses[PresetUrl(3)] = Page(c.item);
        midi.failSends = c.midiFails;
        EXPECT_FALSE(StartListing()) << c.what;
        EXPECT_EQ(view.reports, (std::vector<std::pair<bool, std::string>>{{true, "3"}})) << c.what;
        ASSERT_EQ(prompts.boxes.size(), 1u) << c.what;
        EXPECT_NE(prompts.boxes[0], AXECHANGE_ERROR) << c.what;
        EXPECT_FALSE(prompts.boxes[0].empty()) << c.what;
        EXPECT_EQ(prompts.boxes[0].rfind(c.reason, 0), 0u) << c.what << ": " << prompts.boxes[0];
        EXPECT_FALSE(view.On(Control::Mark)) << c.what;
    }
}

// Opening a path while a listing is the collection leaves the listing: its marks are offered
// first, and its switches go off.
TEST_F(AxeChangeDocumentTest, OpeningAPathLeavesTheListing) {
    class CountingOffer : public IMarkedFilesOffer {
      public:
        bool OfferMarkedFiles() override {
            ++offers;
            return accept;
        }
        int offers = 0;
        bool accept = false;
    } offer;
    doc.SetMarkedFilesOffer(&offer);
    TempFolder folder;
    WriteFile(folder / "a.syx", MakePreset(MODEL_AXEFX_II, 40));
    WriteFile(folder / "b.syx", MakePreset(MODEL_AXEFX_II, 41));
    ServePresets({10, 20});
    ASSERT_TRUE(StartListing());
    ASSERT_TRUE(doc.MarkCurrentItem());

    // The offer dismissed: the listing stays, switch and all.
    EXPECT_FALSE(doc.OnOpenDocument(folder.path().string()));
    EXPECT_EQ(offer.offers, 1);
    EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_PRESETS);
    EXPECT_TRUE(view.axePresets);

    offer.accept = true;
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    EXPECT_EQ(offer.offers, 2);
    EXPECT_FALSE(view.axePresets);
    EXPECT_EQ(doc.Mode(), MODE_FOLDER);
    EXPECT_EQ(doc.ItemCount(), 2u);
    EXPECT_EQ(SentTags().size(), 2u);

    // Leaving a listing now leaves the folder alone.
    doc.LeaveAxeChangeListing();
    EXPECT_EQ(doc.Mode(), MODE_FOLDER);
    EXPECT_EQ(doc.ItemCount(), 2u);
    doc.SendNextItem();
    EXPECT_EQ(SentTags().size(), 3u);
    doc.SetMarkedFilesOffer(nullptr);
}

TEST_F(AxeChangeDocumentTest, MarksAreSavedAndUsedAsTheNewOrder) {
    ServePresets({10, 20, 30});
    ASSERT_TRUE(StartListing());
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());

    TempFolder folder;
    std::string error;
    ASSERT_TRUE(doc.WriteMarkedItem(1, folder.path().string(), error)) << error;
    EXPECT_TRUE(fs::exists(folder / "axechange_preset_30.syx"));

    doc.UseMarkedItems();
    EXPECT_EQ(doc.ItemCount(), 2u);
    EXPECT_EQ(doc.ItemName(1), "30");
    EXPECT_EQ(SentTags().back(), 10);
    EXPECT_EQ(doc.MarkCount(), 2u) << "the items in use are still the marks";
}

// A saved item already in the folder is replaced only after the question: "No" keeps it.
TEST_F(AxeChangeDocumentTest, ExportAsksBeforeReplacingAnItemSavedBefore) {
    ServePresets({10});
    ASSERT_TRUE(StartListing());
    ASSERT_TRUE(doc.MarkCurrentItem());
    TempFolder folder;
    WriteFile(folder / "axechange_preset_10.syx", {0x55});
    ScriptedCopyUi ui;
    ui.otherwise = IFileCopyUi::Replace::No;

    const t_exportreport report = ExportMarkedItems(doc, folder.path().string(), ui);

    EXPECT_EQ(ui.asked, std::vector<std::string>{(folder / "axechange_preset_10.syx").string()});
    EXPECT_EQ(report.text, "These files were not downloaded to " + folder.path().string() +
                               ":\n10 (the file already there was kept)");
    std::ifstream kept(folder / "axechange_preset_10.syx", std::ios::binary);
    EXPECT_EQ(kept.get(), 0x55);
    EXPECT_EQ(kept.get(), EOF);
}

TEST_F(AxeChangeDocumentTest, LeavingTheListingStopsNavigationButKeepsTheMarks) {
    ServePresets({10, 20});
    ASSERT_TRUE(StartListing());
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.LeaveAxeChangeListing();
    EXPECT_EQ(doc.Mode(), MODE_NONE);
    const size_t requests = http->requests.size();
    doc.SendNextItem();
    doc.ResendCurrentItem();
    doc.UseMarkedItems();
    EXPECT_FALSE(doc.MarkCurrentItem());
    EXPECT_EQ(http->requests.size(), requests);
    EXPECT_EQ(doc.MarkCount(), 1u);

    TempFolder folder;
    std::string error;
    ASSERT_TRUE(doc.WriteMarkedItem(0, folder.path().string(), error)) << error;
    EXPECT_TRUE(fs::exists(folder / "axechange_preset_10.syx"));
}

// ---------------------------------------------------------------------------------------------
// One operation at a time: while a request waits, the window handles its events (it paints, its
// timers tick, input comes in). The site wait handler stands for them here.

// Whatever would send, request, open or change the audition is refused while a request waits.
TEST_F(AxeChangeDocumentTest, NothingStartsWhileARequestWaits) {
    ServePresets({10, 20, 30});
    ASSERT_TRUE(StartListing());
    TempFolder folder;
    WriteFile(folder / "a.syx", MakePreset(MODEL_AXEFX_II, 1));
    doc.SetAutoSendChecked(true);
    bool tried = false;
    doc.SetSiteWaitHandler([&] {
        if (tried)
            return true;
        tried = true;
        EXPECT_TRUE(doc.Busy());
        EXPECT_TRUE(doc.SiteRequestWaiting());
        const size_t requests = http->requests.size();
        const size_t countdowns = view.countdowns.size();
        doc.AutoAdvanceTick();
        doc.NextCommand();
        doc.PrevCommand();
        doc.MarkCommand();
        doc.ActivateItem(2);
        doc.SendItemAt(2);
        doc.ShuffleItems();
        doc.UseMarkedItems();
        doc.ResendCurrentItem();
        doc.CabBlockChanged();
        doc.SetItemMarked(2, true);
        EXPECT_FALSE(doc.MarkCurrentItem());
        EXPECT_FALSE(doc.OnOpenDocument(folder.path().string()));
        doc.SetAxeChangeSwitch(AxeChangeListing::Cabs, true);
        EXPECT_EQ(http->requests.size(), requests);
        EXPECT_EQ(view.countdowns.size(), countdowns) << "no step restarted the countdown";
        return true;
    });
    http->wait = doc.SiteWaiter();

    doc.NextCommand();
    EXPECT_TRUE(tried);
    EXPECT_FALSE(doc.Busy());
    EXPECT_EQ(SentTags(), (std::vector<int>{10, 20}));
    EXPECT_EQ(doc.MarkCount(), 0u);
    EXPECT_EQ(doc.CurrentPosition(), 1u);
    EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_PRESETS);
    EXPECT_TRUE(view.axePresets);
    EXPECT_FALSE(view.axeCabs) << "the other switch shows what the document holds";
    EXPECT_EQ(view.countdowns.back(), 60) << "the step itself restarts the countdown";
}

// Esc gives the download up at once, with no box; the next step goes on as usual.
TEST_F(AxeChangeDocumentTest, EscGivesUpTheRequestThatWaits) {
    ServePresets({10, 20, 30});
    ASSERT_TRUE(StartListing());
    doc.SetSiteWaitHandler([&] {
        doc.CancelRequest();
        return true;
    });
    http->wait = doc.SiteWaiter();
    doc.NextCommand();
    EXPECT_EQ(SentTags(), std::vector<int>{10});
    EXPECT_TRUE(prompts.boxes.empty());

    http->wait = nullptr;
    doc.NextCommand();
    EXPECT_EQ(SentTags(), (std::vector<int>{10, 30}));
}

// The listing's switch turned off while its request waits gives the request up, and the listing
// is left once the command has ended: nothing more is requested, and the window is as at start.
TEST_F(AxeChangeDocumentTest, SwitchTurnedOffDuringARequestLeavesTheListing) {
    for (const bool duringListing : {true, false}) {
        SCOPED_TRACE(duringListing ? "while the listing comes" : "while an item comes");
        ServePresets({10, 20});
        http->wait = nullptr;
        if (!duringListing) {
            doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
            ASSERT_EQ(doc.Mode(), MODE_AXECHANGE_PRESETS);
        }
        doc.SetSiteWaitHandler([&] {
            doc.SetAxeChangeSwitch(AxeChangeListing::Presets, false);
            return true;
        });
        http->wait = doc.SiteWaiter();
        const size_t requests = http->requests.size();
        if (duringListing)
            doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
        else
            doc.NextCommand();
        EXPECT_EQ(http->requests.size(), requests + 1);
        EXPECT_EQ(doc.Mode(), MODE_NONE);
        EXPECT_FALSE(view.axePresets);
        EXPECT_FALSE(view.On(Control::Next));
        EXPECT_EQ(view.status, TEXT_INITIAL_STATUS);
        EXPECT_TRUE(prompts.boxes.empty());
        doc.SetSiteWaitHandler(nullptr);
    }
}

// A close asked for while a request waits gives the request up; it is asked again once the
// request has ended, and then the marks are offered as for any close.
TEST_F(AxeChangeDocumentTest, CloseDuringARequestWaitsForItsEnd) {
    ServePresets({10, 20});
    ASSERT_TRUE(StartListing());
    std::optional<CloseAnswer> answer;
    doc.SetSiteWaitHandler([&] {
        answer = doc.RequestClose();
        return true;
    });
    http->wait = doc.SiteWaiter();
    doc.NextCommand();
    EXPECT_EQ(answer, CloseAnswer::Later);
    EXPECT_EQ(SentTags(), std::vector<int>{10});
    EXPECT_EQ(doc.RequestClose(), CloseAnswer::Close);
}

// A listing is kept by its kind and the model it lists for: switched on again in another run, it
// goes on at the item that was current, with its marks, whatever the listing's order online.
TEST_F(AxeChangeDocumentTest, AListingGoesOnWhereItWasLeft) {
    CSqliteAuditionStore store(":memory:");
    doc.SetAuditionStore(&store);
    ServePresets({10, 20, 30});
    doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    ASSERT_TRUE(store.Load("axechange:presets:03").has_value());

    // The site lists a new preset first by then.
    ServePresets({40, 10, 20, 30});
    RecordingView shown;
    CToneferryDoc next(link, prompts);
    next.SetView(&shown);
    next.SetHttpClient(http);
    next.SetAxeChangeHost(BASE);
    next.SetAuditionStore(&store);
    midi.sent.clear();
    next.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
    EXPECT_EQ(SentTags(), std::vector<int>{30});
    EXPECT_EQ(next.ItemName(*next.CurrentPosition()), "30");
    EXPECT_EQ(next.ItemName(3), "40") << "a new item joins the end";
    EXPECT_EQ(next.MarkCount(), 1u);
    EXPECT_EQ(next.MarkedItemName(0), "20");
    EXPECT_TRUE(shown.axePresets);
    EXPECT_NE(shown.status.find("AxeChange Mode - Resumed at file 3/4 - 1 file(s) marked\n"),
              std::string::npos)
        << shown.status;
}

class AxeChangeXlDocumentTest : public AxeChangeDocumentTest {
  protected:
    AxeChangeXlDocumentTest() : AxeChangeDocumentTest(MODEL_AXEFX_II_XL) {}
};

TEST_F(AxeChangeXlDocumentTest, XlGetsItsOwnPresetListingAndCabsTheirs) {
    http->responses[PRESET_LISTING_XL] = Page(ListingPage({1}));
    http->responses[CAB_LISTING] = Page(ListingPage({2}));
    EXPECT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
    EXPECT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Cabs));
    EXPECT_EQ(doc.Mode(), MODE_AXECHANGE_CABS);
    EXPECT_EQ(doc.ItemName(0), "2");
    doc.SendFirstItem();
    ASSERT_EQ(http->requests.size(), 3u);
    EXPECT_EQ(http->requests[0].url, PRESET_LISTING_XL);
    EXPECT_EQ(http->requests[2].url, "http://axe.test/download.php?cab=2");
}

}  // namespace
