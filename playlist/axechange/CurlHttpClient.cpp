/*
 * Performs HTTP GET requests with libcurl and sorts each outcome into an HttpFailure with an error
 * text. Get fixes one deadline and runs Attempt, again only after a failed connection. Attempt
 * sets up a fresh easy handle and shares a t_transfer with two callbacks: WriteBody collects the
 * body and WatchTransfer enforces the time limits. Either ends the transfer by its return value
 * and leaves a flag or text behind, which Attempt reads afterwards to tell the reasons apart. With
 * a wait handler the transfer runs through a multi handle, otherwise in one blocking call.
 */
#include "CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Pieces of the body are handed over at most this large.
constexpr long CHUNK_SIZE = 16384;

// How often a waiting request hands its thread to the wait handler.
constexpr int WAIT_HANDLER_PERIOD_MS = 30;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A multi handle running one easy handle, taken off again before both are cleaned up.
class CurlMultiTransfer {
  public:
    // `m_added` stays false when either step fails; Run then reports it and the destructor undoes
    // only what was done.
    explicit CurlMultiTransfer(CURL* easy) : m_easy(easy), m_multi(curl_multi_init()) {
        if (m_multi && curl_multi_add_handle(m_multi, m_easy) == CURLM_OK)
            m_added = true;
    }
    // The easy handle belongs to the caller and is only detached here, so its details can still be
    // queried afterwards.
    ~CurlMultiTransfer() {
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }
    // A copy would remove and clean up the same multi handle twice.
    CurlMultiTransfer(const CurlMultiTransfer&) = delete;
    CurlMultiTransfer& operator=(const CurlMultiTransfer&) = delete;

    // Runs the transfer to its end, calling `keepWaiting` between waits for the socket; false
    // from it ends the transfer at once with `cancelled` set.
    CURLcode Run(const HttpWaitHandler& keepWaiting, bool& cancelled) {
        if (!m_added)
            return CURLE_OUT_OF_MEMORY;
        int running = 1;
        while (true) {
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                return CURLE_RECV_ERROR;
            if (running == 0)
                break;
            // Asked only while the transfer is unfinished, so a request that has just completed
            // can no longer be cancelled.
            if (!keepWaiting()) {
                cancelled = true;
                return CURLE_ABORTED_BY_CALLBACK;
            }
            // Returns early when the socket has something to do, so the period limits how long the
            // handler waits for its turn without slowing the transfer.
            if (curl_multi_poll(m_multi, nullptr, 0, WAIT_HANDLER_PERIOD_MS, nullptr) != CURLM_OK)
                return CURLE_RECV_ERROR;
        }
        int left = 0;
        // curl_multi_perform reports only the state of the multi handle; the transfer's own result
        // comes from its DONE message.
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy)
                return message->data.result;
        }
        return CURLE_RECV_ERROR;
    }

  private:
    CURL* m_easy;
    CURLM* m_multi;
    bool m_added = false;
};

// What the callbacks of one attempt share.
struct t_transfer {
    CURL* curl = nullptr;
    const IHttpClient::Progress* progress = nullptr;
    std::vector<uint8_t> body;
    // The text of an exception caught in WriteBody, carried past libcurl to Attempt.
    std::string callbackError;
    const HttpClock* clock = nullptr;
    long waitBeforeDataMs = 0;  // until the first byte of the response
    long waitBetweenDataMs = 0;
    Clock::time_point deadline;  // the end of the request's total time
    uint64_t maxBodyBytes = 0;
    Clock::time_point lastActivity;
    // Equals no real count, so the first call of WatchTransfer always counts as activity.
    curl_off_t lastReceived = -1;
    bool stalled = false;
    bool tookTooLong = false;
    bool tooLarge = false;
};

// libcurl takes any return value other than the number of bytes offered as a write error.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<t_transfer*>(user);
    const size_t bytes = size * count;
    // A body of exactly maxBodyBytes is accepted, and 0 means no limit. The test comes before the
    // insert, so the buffer never grows past the limit.
    if (transfer.maxBodyBytes > 0 && transfer.body.size() + bytes > transfer.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    // The caller of this function is C code, which an exception must not pass through, so it is
    // turned into text and a write error.
    try {
        transfer.body.insert(transfer.body.end(), data, data + bytes);
        if (*transfer.progress) {
            curl_off_t length = -1;
            curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            std::optional<uint64_t> announced;
            // libcurl gives -1 for an unknown length; `announced` then stays empty, which keeps it
            // apart from an announced 0.
            if (length >= 0)
                announced = static_cast<uint64_t>(length);
            (*transfer.progress)(transfer.body.size(), announced);
        }
    } catch (const std::exception& e) {
        transfer.callbackError = e.what();
        return 0;  // ends the transfer with a write error
    }
    return bytes;
}

// libcurl has no time-out for a quiet connection, only for the whole transfer; a quiet spell
// longer than the allowed wait ends the transfer here. Its clock starts once connected, since
// connecting has its own limit. The request's total time is watched here too, against the same
// clock.
int WatchTransfer(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    // A return value other than 0 makes libcurl abort the transfer.
    auto& transfer = *static_cast<t_transfer*>(user);
    const auto now = (*transfer.clock)();
    if (now > transfer.deadline) {
        transfer.tookTooLong = true;
        return 1;
    }
    curl_off_t connectTime = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    long headerSize = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_HEADER_SIZE, &headerSize);
    // Until connected, each call moves lastActivity forward; afterwards only a change in the
    // received count does.
    if (connectTime == 0 || received != transfer.lastReceived) {
        transfer.lastReceived = received;
        transfer.lastActivity = now;
        return 0;
    }
    // The first header or body byte switches to the wait between data. With a send wait of 30000
    // ms and a receive wait of 10000 ms, the server gets 30 s to begin answering, then 10 s for
    // each quiet spell.
    const long limit =
        headerSize > 0 || received > 0 ? transfer.waitBetweenDataMs : transfer.waitBeforeDataMs;
    if (now - transfer.lastActivity > std::chrono::milliseconds(limit)) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// These codes mean that no connection was made, so nothing was sent and trying again repeats no
// request. They are what Get retries on.
bool IsConnectFailure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_COULDNT_RESOLVE_PROXY;
}

t_httpresponse Attempt(const std::string& url, const t_httptimeouts& timeouts,
                       Clock::time_point deadline, const IHttpClient::Progress& progress,
                       const HttpWaitHandler& keepWaiting, const HttpClock& clock) {
    t_httpresponse response;
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        response.error = "Cannot start an HTTP session";
        return response;
    }
    t_transfer transfer;
    transfer.curl = curl.get();
    transfer.progress = &progress;
    transfer.clock = &clock;
    transfer.deadline = deadline;
    transfer.maxBodyBytes = timeouts.maxBodyBytes;
    transfer.lastActivity = clock();
    // Sending and waiting for the answer are not told apart, so the longer of the two waits covers
    // both.
    transfer.waitBeforeDataMs = std::max(timeouts.sendMs, timeouts.receiveMs);
    transfer.waitBetweenDataMs = timeouts.receiveMs;

    // Starts empty, so an empty text later shows that libcurl wrote nothing and the general text
    // for the code is used.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Redirects are followed, so the schemes are limited for their targets as well as for the
    // first URL.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Toneferry");
    // Keeps libcurl from using signals for its time-outs, which would not do in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, CHUNK_SIZE);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WatchTransfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line WatchTransfer would never run, and
    // neither the quiet-spell limit nor the deadline would hold.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Works only on an announced length; WriteBody counts the bytes of a body that comes without
    // one.
    if (timeouts.maxBodyBytes > 0)  // refuses an announced length above the limit at once
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(timeouts.maxBodyBytes));

    bool cancelled = false;
    const CURLcode code =
        keepWaiting ? CurlMultiTransfer(c).Run(keepWaiting, cancelled) : curl_easy_perform(c);

    // Read after failures too, so a response that broke off still carries its status and announced
    // length.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        response.contentLength = static_cast<uint64_t>(length);
    response.body = std::move(transfer.body);

    // The flags come before the codes because an abort by a callback yields only a general code,
    // which would end as Other. None means that the exchange completed, whatever the status: a 404
    // page ends up here too, so callers must check `status` themselves.
    if (cancelled)
        response.failure = HttpFailure::Cancelled;
    else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        response.failure = HttpFailure::TooLarge;
    else if (transfer.tookTooLong)
        response.failure = HttpFailure::TookTooLong;
    else if (code == CURLE_OK)
        response.failure = HttpFailure::None;
    else if (code == CURLE_PARTIAL_FILE)
        response.failure = HttpFailure::ShortBody;
    else if (IsConnectFailure(code))
        response.failure = HttpFailure::ConnectFailed;
    else if (code == CURLE_OPERATION_TIMEDOUT || transfer.stalled)
        response.failure = HttpFailure::TimedOut;
    else
        response.failure = HttpFailure::Other;

    if (response.failure == HttpFailure::TooLarge)
        response.body.clear();  // no use to anyone, and possibly large
    // The callback's own text comes first, since libcurl would only speak of a failed write. After
    // a success `error` is left alone.
    if (code != CURLE_OK) {
        if (!transfer.callbackError.empty())
            response.error = transfer.callbackError;
        else if (cancelled)
            response.error = "Given up while waiting";
        else if (response.failure == HttpFailure::TooLarge)
            response.error = "The response is larger than allowed";
        else if (transfer.tookTooLong)
            response.error = "The request took longer than allowed";
        else if (transfer.stalled)
            response.error = "No data within the time allowed";
        else
            response.error = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    return response;
}

}  // namespace

CCurlHttpClient::CCurlHttpClient(HttpWaitHandler keepWaiting, HttpClock clock)
    : m_keepWaiting(std::move(keepWaiting)), m_clock(std::move(clock)) {
    // An empty clock is replaced, since it is called without a check later. An empty wait handler
    // is kept: it selects the blocking call in Attempt.
    if (!m_clock)
        m_clock = [] { return Clock::now(); };
    // libcurl's global set-up is needed once per process, however many clients are made and on
    // whichever threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

t_httpresponse CCurlHttpClient::Get(const std::string& url, const t_httptimeouts& timeouts,
                                    const Progress& progress) {
    try {
        t_httpresponse response;
        // Taken once before the loop, so all attempts share the total time. Without a total the
        // latest possible time point stands in, which the clock never passes.
        const Clock::time_point deadline =
            timeouts.totalMs > 0 ? m_clock() + std::chrono::milliseconds(timeouts.totalMs)
                                 : Clock::time_point::max();
        // A count of 0 or less still gives one attempt.
        const int attempts = std::max(1, timeouts.connectAttempts);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            response = Attempt(url, timeouts, deadline, progress, m_keepWaiting, m_clock);
            if (response.failure != HttpFailure::ConnectFailed)
                break;
        }
        return response;
    } catch (const std::exception& e) {
        t_httpresponse response;
        response.error = e.what();
        return response;
    }
}
