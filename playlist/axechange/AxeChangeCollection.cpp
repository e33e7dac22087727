#include "AxeChangeCollection.h"

#include "AxeChangeSite.h"
#include "common/FileWriter.h"
#include "sender/SyxSender.h"

bool FetchAxeChangeListing(IHttpClient& http, const std::string& url,
                           const std::function<void(size_t received)>& onBytes,
                           std::vector<int32_t>& ids) {
    ids.clear();
    const t_httpresponse response =
        http.Get(url, AXECHANGE_LISTING_TIMEOUTS,
                 [&onBytes](size_t received, std::optional<uint64_t> contentLength) {
                     if (onBytes && contentLength.value_or(0) == 0)
                         onBytes(received);
                 });
    if (response.failure != HttpFailure::None || response.status != 200)
        return false;
    const uint64_t announced = response.contentLength.value_or(0);
    if (announced > 0 ? response.body.size() != announced : response.body.empty())
        return false;
    ids = ScrapeAxeChangeIds(response.body);
    return true;
}

bool DownloadAxeChangeItem(IHttpClient& http, const std::string& url, std::vector<uint8_t>& bytes) {
    t_httpresponse response = http.Get(url, AXECHANGE_DOWNLOAD_TIMEOUTS, nullptr);
    const uint64_t announced = response.contentLength.value_or(0);
    if (response.failure != HttpFailure::None || response.status != 200 || announced == 0 ||
        response.body.size() != announced || !LooksLikeSyx(response.body))
        return false;
    bytes = std::move(response.body);
    return true;
}

CAxeChangeCollection::CAxeChangeCollection(int mode, std::vector<int32_t> ids,
                                           std::shared_ptr<IHttpClient> http, std::string baseUrl)
    : m_mode(mode), m_ids(std::move(ids)), m_http(http), m_baseUrl(std::move(baseUrl)) {}

std::string CAxeChangeCollection::Name(size_t item) const {
    return std::to_string(m_ids[item]);
}

t_itemread CAxeChangeCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    if (!DownloadAxeChangeItem(*m_http, AxeChangeDownloadUrl(m_baseUrl, m_mode, m_ids[item]),
                               bytes))
        return {t_itemread::Failed, TEXT_AXECHANGE_ERROR};
    return {t_itemread::Ready, {}};
}

bool CAxeChangeCollection::WriteItem(size_t item, const std::string& folder, std::string& error) {
    const int32_t id = m_ids[item];
    std::vector<uint8_t> bytes;
    if (!DownloadAxeChangeItem(*m_http, AxeChangeDownloadUrl(m_baseUrl, m_mode, id), bytes)) {
        error = "Cannot download " + AxeChangeFileName(m_mode, id) + " from AxeChange";
        return false;
    }
    return WriteFileInto(folder, AxeChangeFileName(m_mode, id), bytes.data(), bytes.size(), error);
}

std::string CAxeChangeCollection::MessageAfterFailedSend(const std::vector<uint8_t>& bytes,
                                                         uint8_t deviceModel) const {
    if (ClassifySyxImage(bytes.data(), bytes.size()).model != deviceModel)
        return {};
    return TEXT_AXECHANGE_ERROR;
}
