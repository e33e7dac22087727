#!/usr/bin/env python3
"""A small HTTP server for tests, listening on 127.0.0.1 at a free port.

Usage: loopback_http_server.py ROUTES_FILE

Prints "PORT <n>" as its first line once it listens. Every request target (path and query) is
looked up in ROUTES_FILE, a JSON object read afresh for each request:

    {"/download.php?preset=1": {"file": "/abs/path", "status": 200, "length": "exact"}}

"length" is "exact" (Content-Length matches the body), "none" (no Content-Length: the body ends
when the connection closes) or "short" (Content-Length announces more than is sent). "delay": S waits S seconds
before answering; "hang": true accepts the request and never answers; "echo": "user-agent" answers with the request's
User-Agent header; "endless": {"chunk": N, "interval": S} answers with status 200 and no
Content-Length, and sends N bytes every S seconds for as long as the client reads. A target not
in the file gets status 404 and an HTML page.

The request line of every request that reaches the server, whatever its method or target (a
proxy request names a whole URL), is appended to ROUTES_FILE.log, and so is "ENDED <target>"
once the client of an endless body has gone.
"""
import http.server
import json
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection, closed after the answer

    def log_message(self, format, *args):
        pass

    def parse_request(self):
        parsed = super().parse_request()
        with open(sys.argv[1] + ".log", "a", encoding="utf-8") as log:
            log.write(self.requestline + "\n")
        return parsed

    def do_GET(self):
        with open(sys.argv[1], encoding="utf-8") as routes_file:
            route = json.load(routes_file).get(self.path)
        if route is None:
            self.answer(404, b"<html><body>Not found</body></html>", "exact")
            return
        time.sleep(route.get("delay", 0))
        if route.get("hang"):
            time.sleep(3600)
            return
        if "endless" in route:
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * route["endless"]["chunk"]
            try:
                while True:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    time.sleep(route["endless"]["interval"])
            except OSError:
                with open(sys.argv[1] + ".log", "a", encoding="utf-8") as log:
                    log.write("ENDED " + self.path + "\n")
                return
        if route.get("echo") == "user-agent":
            body = (self.headers.get("User-Agent") or "").encode()
        else:
            with open(route["file"], "rb") as body_file:
                body = body_file.read()
        self.answer(route.get("status", 200), body, route.get("length", "exact"))

    def answer(self, status, body, length):
        self.send_response(status)
        if length == "exact":
            self.send_header("Content-Length", str(len(body)))
        elif length == "short":
            self.send_header("Content-Length", str(len(body) + 100))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
