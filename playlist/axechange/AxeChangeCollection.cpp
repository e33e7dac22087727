/*
 * Fetches AxeChange listings and items over HTTP and presents a listing as a collection whose
 * items are downloaded on demand. A listing page is scraped into ids and names that share an
 * index, and the collection is built from these. Reading an item and writing it to a folder both
 * go through the same download function, which accepts a complete response that looks like SysEx;
 * writing also refuses damaged bytes. Downloaded bytes are not kept in the collection, so a second
 * request for an item downloads it again.
 */
#include "AxeChangeCollection.h"

#include "AxeChangeSite.h"
#include "common/FileWriter.h"
#include "sender/SyxSender.h"

namespace {

// The outcome of a request that did not end with a usable response, and what to tell the user.
AxeChangeFetch Failure(const t_httpresponse& response, const char* what,
                       const t_httptimeouts& limits, std::string* failure) {
    // Cancelling is the user's choice, not an error, so it is settled before any text is set and
    // the caller's string stays as it was.
    if (response.failure == HttpFailure::Cancelled)
        return AxeChangeFetch::Cancelled;
    // The text is optional. A response that arrived but was unusable, such as a wrong status or a
    // short body, falls to the general connection text.
    if (failure) {
        if (response.failure == HttpFailure::TooLarge)
            *failure = AxeChangeTooLargeText(what, limits);
        else if (response.failure == HttpFailure::TookTooLong)
            *failure = AxeChangeTookTooLongText(what, limits);
        else
            *failure = TEXT_AXECHANGE_ERROR;
    }
    return AxeChangeFetch::Failed;
}

}  // namespace

AxeChangeFetch FetchAxeChangeListing(IHttpClient& http, const std::string& url,
                                     const std::function<void(size_t received)>& onBytes,
                                     std::vector<int32_t>& ids, std::string* failure,
                                     std::vector<std::string>* names) {
    // Cleared before the request, so a failed fetch leaves empty lists instead of those of an
    // earlier listing.
    ids.clear();
    if (names)
        names->clear();
    // Received bytes are passed on only while the length is unknown or announced as zero.
    const t_httpresponse response =
        http.Get(url, AXECHANGE_LISTING_TIMEOUTS,
                 [&onBytes](size_t received, std::optional<uint64_t> contentLength) {
                     if (onBytes && contentLength.value_or(0) == 0)
                         onBytes(received);
                 });
    // A missing length counts as 0. With 5000 bytes announced, a body of 4990 is refused; with
    // none announced, a body that is not empty is enough.
    const uint64_t announced = response.contentLength.value_or(0);
    if (response.failure != HttpFailure::None || response.status != 200 ||
        (announced > 0 ? response.body.size() != announced : response.body.empty()))
        return Failure(response, "listing", AXECHANGE_LISTING_TIMEOUTS, failure);
    // Ids and names are pushed in step, so names[i] belongs to ids[i].
    for (t_listingitem& item : ScrapeAxeChangeListing(response.body)) {
        ids.push_back(item.id);
        if (names)
            names->push_back(std::move(item.name));
    }
    return AxeChangeFetch::Done;
}

// Stricter than the listing fetch: an item without an announced length is refused too. The
// caller's bytes are replaced only on success.
AxeChangeFetch DownloadAxeChangeItem(IHttpClient& http, const std::string& url,
                                     std::vector<uint8_t>& bytes, std::string* failure) {
    t_httpresponse response = http.Get(url, AXECHANGE_DOWNLOAD_TIMEOUTS, nullptr);
    const uint64_t announced = response.contentLength.value_or(0);
    if (response.failure != HttpFailure::None || response.status != 200 || announced == 0 ||
        response.body.size() != announced || !LooksLikeSyx(response.body))
        return Failure(response, "item", AXECHANGE_DOWNLOAD_TIMEOUTS, failure);
    bytes = std::move(response.body);
    return AxeChangeFetch::Done;
}

CAxeChangeCollection::CAxeChangeCollection(AxeChangeListing listing, std::vector<int32_t> ids,
                                           std::shared_ptr<IHttpClient> http, std::string baseUrl,
                                           std::vector<std::string> names)
    : m_listing(listing),
      m_ids(std::move(ids)),
      m_http(http),
      m_baseUrl(std::move(baseUrl)),
      m_names(std::move(names)) {}

// Names may be fewer than ids, so an index past them gives an empty name. Name has no such check
// and needs an item below the number of ids.
std::string CAxeChangeCollection::ListedName(size_t item) const {
    return item < m_names.size() ? m_names[item] : std::string();
}

namespace {

// Holds its own copy of the names, so it does not depend on the collection's lifetime.
// ReadForListing returns false, so listing the items downloads nothing.
class CListingNamesReader : public IListingReader {
  public:
    explicit CListingNamesReader(std::vector<std::string> names) : m_names(std::move(names)) {}
    bool ReadForListing(size_t, size_t, std::vector<uint8_t>&, uint64_t&) override { return false; }
    std::string ListedName(size_t item) const override {
        return item < m_names.size() ? m_names[item] : std::string();
    }

  private:
    std::vector<std::string> m_names;
};

}  // namespace

std::unique_ptr<IListingReader> CAxeChangeCollection::MakeListingReader() const {
    return std::make_unique<CListingNamesReader>(m_names);
}

// Id 1234 named "Lead" gives "1234 - Lead"; without a name it is just "1234".
std::string CAxeChangeCollection::ListedPath(size_t item) const {
    const std::string name = ListedName(item);
    return name.empty() ? Name(item) : Name(item) + " - " + name;
}

std::string CAxeChangeCollection::Name(size_t item) const {
    return std::to_string(m_ids[item]);
}

// A cancelled download becomes Skipped without a text; a failed one carries the text set by the
// download.
t_itemread CAxeChangeCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    std::string failure;
    switch (DownloadAxeChangeItem(*m_http, AxeChangeDownloadUrl(m_baseUrl, m_listing, m_ids[item]),
                                  bytes, &failure)) {
        case AxeChangeFetch::Done:
            return {t_itemread::Ready, {}};
        case AxeChangeFetch::Cancelled:
            return {t_itemread::Skipped, {}};
        case AxeChangeFetch::Failed:
            break;
    }
    return {t_itemread::Failed, failure};
}

std::string CAxeChangeCollection::WrittenFileName(size_t item) const {
    return AxeChangeFileName(m_listing, m_ids[item]);
}

// Nothing is written until the download is complete and has passed the damage check. A cancelled
// download also returns false, and as it sets no failure text it gets the "Cannot download"
// message.
bool CAxeChangeCollection::WriteItem(size_t item, const std::string& folder, std::string& error) {
    const int32_t id = m_ids[item];
    std::vector<uint8_t> bytes;
    std::string failure;
    if (DownloadAxeChangeItem(*m_http, AxeChangeDownloadUrl(m_baseUrl, m_listing, id), bytes,
                              &failure) != AxeChangeFetch::Done) {
        // A limit the download went past is named, as the box of a send names it; any other
        // failure is the connection's.
        error = failure.empty() || failure == TEXT_AXECHANGE_ERROR
                    ? "Cannot download " + AxeChangeFileName(m_listing, id) + " from AxeChange"
                    : failure;
        return false;
    }
    // What came is checked as a send checks it: damaged bytes are not kept as a file.
    if (const std::string damage = DamageRefusal(bytes); !damage.empty()) {
        error = "damaged download: " + damage;
        return false;
    }
    // The same name that WrittenFileName gives for this item, so the two must change together.
    return WriteFileInto(folder, AxeChangeFileName(m_listing, id), bytes.data(), bytes.size(),
                         error);
}

// True when the model read from the image equals the device's; an image for another model gives
// false.
bool CAxeChangeCollection::BoxAfterFailedSend(const std::vector<uint8_t>& bytes,
                                              uint8_t deviceModel) const {
    return ClassifySyxImage(bytes.data(), bytes.size()).model == deviceModel;
}
