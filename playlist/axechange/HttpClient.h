#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Limits of one request. A request opens its own session and closes it again.
struct t_httptimeouts {
    long connectMs = 10000;
    long receiveMs = 10000;   // longest wait for the next bytes of the response
    long sendMs = 10000;      // longest wait while the request goes out
    int connectAttempts = 5;  // how often connecting to the host is tried
    long totalMs =
        120000;  // longest time the whole request may take, every attempt included; 0: any
    uint64_t maxBodyBytes = 0;  // the largest body accepted (announced or received); 0: any
};

// Why a request gave no complete response.
enum class HttpFailure {
    None,           // a complete response came (its status may still be anything)
    ConnectFailed,  // the host was not found or refused every connection attempt
    TimedOut,       // connecting or waiting for data took longer than allowed
    ShortBody,      // the connection ended before Content-Length bytes had come
    TooLarge,       // the body is (or was announced) larger than maxBodyBytes
    TookTooLong,    // the whole request took longer than totalMs
    Cancelled,      // the program gave the request up while it waited (the user asked it to)
    Other,          // anything else the client met (bad URL, protocol error, no memory)
};

struct t_httpresponse {
    HttpFailure failure = HttpFailure::Other;
    long status = 0;                        // the status code, 0 when none was read
    std::optional<uint64_t> contentLength;  // the Content-Length header, when the server sent one
    std::vector<uint8_t> body;              // what came of the body, complete or not
    std::string error;                      // the client's description of a failure
};

// Called every few tens of milliseconds while a request waits, on the thread that made it, so
// that a window can repaint meanwhile; false gives the request up (HttpFailure::Cancelled).
using HttpWaitHandler = std::function<bool()>;

// The time a client measures its limits against: the steady clock unless a test drives its own.
using HttpClock = std::function<std::chrono::steady_clock::time_point()>;

// One plain GET: no extra headers, no body, no referer. Implementations never throw.
class IHttpClient {
  public:
    // Called after each piece of the body with the number of body bytes read so far and the
    // response's Content-Length, when it has one.
    using Progress = std::function<void(size_t received, std::optional<uint64_t> contentLength)>;

    virtual ~IHttpClient() = default;
    virtual t_httpresponse Get(const std::string& url, const t_httptimeouts& timeouts,
                               const Progress& progress) = 0;
};
