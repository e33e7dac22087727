#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SyxImages.h"

// Runs tests/support/loopback_http_server.py on 127.0.0.1 at a free port for the lifetime of the
// object, serving what the test puts in its routes. Requests to loopback addresses bypass any
// proxy of the environment.
class LoopbackHttpServer {
  public:
    enum class Length { Exact, None, Short };

    explicit LoopbackHttpServer(const std::string& script) {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        WriteRoutes();
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            const std::string routes = RoutesPath();
            execlp("python3", "python3", script.c_str(), routes.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        m_port = ReadPort(fds[0]);
        close(fds[0]);
    }
    ~LoopbackHttpServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Serves `body` at `target` (path and query, as the client asks for it).
    // With a `delay`, the answer comes that many seconds after the request.
    void Serve(const std::string& target, const std::vector<uint8_t>& body, int status = 200,
               Length length = Length::Exact, double delay = 0) {
        // A file of its own for every body served, also when a route is served again.
        const std::string file = (m_folder / ("body" + std::to_string(m_bodies++))).string();
        WriteFile(file, body);
        static const char* const lengths[] = {"exact", "none", "short"};
        m_routes[target] = "{\"file\": \"" + file + "\", \"status\": " + std::to_string(status) +
                           ", \"length\": \"" + lengths[static_cast<int>(length)] +
                           "\", \"delay\": " + std::to_string(delay) + "}";
        WriteRoutes();
    }
    // `target` accepts the request and never answers.
    void Hang(const std::string& target) {
        m_routes[target] = "{\"hang\": true}";
        WriteRoutes();
    }
    // `target` answers with a body that never ends: `chunk` bytes every `interval` seconds, with
    // no Content-Length.
    void Endless(const std::string& target, size_t chunk, double interval) {
        m_routes[target] = "{\"endless\": {\"chunk\": " + std::to_string(chunk) +
                           ", \"interval\": " + std::to_string(interval) + "}}";
        WriteRoutes();
    }
    // `target` answers with the request's User-Agent header.
    void EchoUserAgent(const std::string& target) {
        m_routes[target] = "{\"echo\": \"user-agent\"}";
        WriteRoutes();
    }

    // The request line of every request that reached the server so far ("GET /x HTTP/1.1"),
    // proxy requests included, and "ENDED <target>" once the client of an endless body left.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream log(RoutesPath() + ".log");
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    std::string RoutesPath() const { return (m_folder / "routes.json").string(); }

    void WriteRoutes() {
        std::string json = "{";
        for (const auto& [target, route] : m_routes)
            json += (json.size() > 1 ? ",\n\"" : "\"") + target + "\": " + route;
        json += "}";
        // Written aside and renamed, so the server never reads half a file.
        const std::string temporary = RoutesPath() + ".new";
        std::ofstream(temporary) << json;
        std::rename(temporary.c_str(), RoutesPath().c_str());
    }

    // The "PORT <n>" line the server prints once it listens; 0 when none comes.
    static int ReadPort(int fd) {
        std::string line;
        pollfd watch{fd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&watch, 1, 20000) > 0) {
            char buffer[64];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            line.append(buffer, static_cast<size_t>(got));
        }
        return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
    }

    TempFolder m_folder;
    std::map<std::string, std::string> m_routes;
    int m_bodies = 0;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A loopback port that nothing listens on: connections to it are refused.
inline int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}
