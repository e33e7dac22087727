#pragma once

// An HTTP client that answers from a table, and the pages the AxeChange tests serve through it.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "axechange/HttpClient.h"

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A complete response with status 200 and the body's length announced.
inline t_httpresponse Page(const std::vector<uint8_t>& body) {
    t_httpresponse response;
    response.failure = HttpFailure::None;
    response.status = 200;
    response.contentLength = body.size();
    response.body = body;
    return response;
}

// Answers each URL from a table and keeps every request; a URL not in the table is refused.
class ScriptedHttpClient : public IHttpClient {
  public:
    struct Request {
        std::string url;
        t_httptimeouts timeouts;
    };

    t_httpresponse Get(const std::string& url, const t_httptimeouts& timeouts,
                       const Progress& progress) override {
        requests.push_back({url, timeouts});
        // A request waits once before its answer comes, as a real one waits for the network.
        if (wait && !wait()) {
            t_httpresponse cancelled;
            cancelled.failure = HttpFailure::Cancelled;
            return cancelled;
        }
        const auto found = responses.find(url);
        if (found == responses.end()) {
            t_httpresponse refused;
            refused.failure = HttpFailure::ConnectFailed;
            return refused;
        }
        const t_httpresponse& response = found->second;
        if (progress) {
            // The body arrives in pieces of `piece` bytes.
            for (size_t received = 0; received < response.body.size();) {
                received = std::min(response.body.size(), received + piece);
                progress(received, response.contentLength);
            }
        }
        return response;
    }

    std::map<std::string, t_httpresponse> responses;
    std::vector<Request> requests;
    HttpWaitHandler wait;  // called while a request waits; false gives it up
    size_t piece = 16384;
};

// A listing page whose odd-numbered name cells hold `ids` (the even ones hold the authors).
inline std::vector<uint8_t> ListingPage(const std::vector<int>& ids) {
    std::string page = "<html><table>";
    for (int id : ids)
        page += "<tr><td class='name'>" + std::to_string(id) +
                "</td><td class='name'>author</td></tr>\n";
    return Bytes(page + "</table></html>");
}
