#pragma once

#include "HttpClient.h"

// IHttpClient over libcurl. The user agent is "Toneferry"; proxies come from the environment
// (http_proxy, https_proxy, no_proxy), as libcurl reads them by itself. Without a wait handler,
// a request holds its thread until it ends. The quiet-spell and total limits are measured
// against `clock` (the steady clock when none is given).
class CCurlHttpClient : public IHttpClient {
  public:
    explicit CCurlHttpClient(HttpWaitHandler keepWaiting = {}, HttpClock clock = {});
    t_httpresponse Get(const std::string& url, const t_httptimeouts& timeouts,
                       const Progress& progress) override;

  private:
    HttpWaitHandler m_keepWaiting;
    HttpClock m_clock;
};
