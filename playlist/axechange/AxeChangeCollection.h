#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AxeChangeSite.h"
#include "HttpClient.h"
#include "collection/Collection.h"

// What a request to the site gave. Cancelled: the user gave it up (Esc, the switch turned off,
// closing the window); nothing is to be shown for it.
enum class AxeChangeFetch { Done, Failed, Cancelled };

// Fetches a listing page and scrapes its ids (ScrapeAxeChangeIds). The page counts only with
// status 200 and, when the server announces a length, exactly that many bytes; without one (or
// with 0) it must hold at least one byte. `onBytes` gets the number of bytes read so far after
// each piece of a page of unknown length. When the page was not read, `ids` is empty, and
// `failure` (when given) receives what to tell the user when it Failed: the connection message,
// or the limit the page went past (AXECHANGE_LISTING_TIMEOUTS). `names`, when given, gets the
// page's name for each id (ScrapeAxeChangeNames).
AxeChangeFetch FetchAxeChangeListing(IHttpClient& http, const std::string& url,
                                     const std::function<void(size_t received)>& onBytes,
                                     std::vector<int32_t>& ids, std::string* failure = nullptr,
                                     std::vector<std::string>* names = nullptr);

// Downloads one item. Done only with status 200, a nonzero Content-Length, exactly that many
// bytes, and bytes that begin a SysEx message: an error page the site sends with status 200 is
// a failed download like any other. `failure` as for the listing (AXECHANGE_DOWNLOAD_TIMEOUTS).
AxeChangeFetch DownloadAxeChangeItem(IHttpClient& http, const std::string& url,
                                     std::vector<uint8_t>& bytes, std::string* failure = nullptr);

// The items of an AxeChange listing, known by their ids alone. Every send and every save
// downloads the item afresh; nothing is kept between requests.
class CAxeChangeCollection : public ICollection {
  public:
    // `listing` picks the download form and the saved file names.
    // `names`: the listing's name for each id (missing or empty where the page gives none).
    CAxeChangeCollection(AxeChangeListing listing, std::vector<int32_t> ids,
                         std::shared_ptr<IHttpClient> http, std::string baseUrl,
                         std::vector<std::string> names = {});

    int Mode() const override {
        return m_listing == AxeChangeListing::Presets ? MODE_AXECHANGE_PRESETS
                                                      : MODE_AXECHANGE_CABS;
    }
    const char* ModeTitle() const override { return "AxeChange"; }
    size_t Count() const override { return m_ids.size(); }
    int32_t Id(size_t item) const { return m_ids[item]; }
    // The id in decimal.
    std::string Name(size_t item) const override;
    // A failed download is Failed, with the text of its message box (the connection message, or
    // the limit it went past); one the user gave up is Skipped.
    t_itemread Read(size_t item, std::vector<uint8_t>& bytes) override;
    bool FetchesItems() const override { return true; }
    void KeepSentBytes(size_t, const std::vector<uint8_t>&) override {}
    // Saves the item as downloaded, as "axechange_preset_<id>.syx" or "axechange_cab_<id>.syx".
    // Nothing is written when the download fails (`error` then says why, naming the limit a
    // download went past as a send's box does), or when what came is damaged as a send would
    // refuse it (DamageRefusal).
    bool WriteItem(size_t item, const std::string& folder, std::string& error) override;
    std::string WrittenFileName(size_t item) const override;
    // A file made for another model is the item's own affair, shown in the status line only;
    // any other refusal or failed send is shown in a box as well.
    bool BoxAfterFailedSend(const std::vector<uint8_t>& bytes, uint8_t deviceModel) const override;
    // The id, then the listing's name for it when the page gave one.
    std::string ListedPath(size_t item) const override;
    // The listing's name for the item, empty where the page gave none.
    std::string ListedName(size_t item) const;
    // Items are read by downloading them, which the list never does: it has the listing's names.
    std::unique_ptr<IListingReader> MakeListingReader() const override;

  private:
    AxeChangeListing m_listing;
    std::vector<int32_t> m_ids;
    std::shared_ptr<IHttpClient> m_http;
    std::string m_baseUrl;
    std::vector<std::string> m_names;
};
