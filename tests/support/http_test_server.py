#!/usr/bin/env python3
"""Loopback HTTP server for tests that download through JUCE's URL streams.

Listens on 127.0.0.1 on a port the system chooses and prints one line, "<port> <refused-port>
<silent-port> <https-port>", where nothing accepts connections on <refused-port> (a bound socket that never listens), and
<silent-port> takes connections (the kernel completes them) but never reads a request or answers one, as a
hung server does, for as long as the server runs, and <https-port> serves the same paths over TLS with the certificate and key
that TARNFIELD_TEST_TLS_CERT and TARNFIELD_TEST_TLS_KEY name (0 when they are not set; tests/support/with-test-ca
sets them and makes the certificate one the programs trust). The server exits when its standard input reaches end of file, so it cannot outlive the test process
that started it even if that process dies.

With "--report FILE" the line goes into FILE instead (written whole, then renamed into place), and the
server exits once FILE is deleted or its parent process ends: Wine starts a Linux program from a Windows test
without the standard input and output that test gives it.

Paths:
  /file/<n>                      200 with n bytes of pattern content: byte i is i % 251
  /html-error                    200 with an HTML error page, as a captive portal or a broken site sends
  /bytes/<hex>                   200 with the bytes <hex> spells, two hexadecimal digits a byte
  /pair/<hex>/<other-hex>        200 with the bytes of <hex>; with ".minisig" appended, those of
                                 <other-hex>: a file and its signature beside it ("-" for none: 404)
  /status/<code>                 that status with a short HTML body (no body for 204 and 304)
  /truncated/<sent>/<declared>   Content-Length <declared>, only <sent> pattern bytes, then the connection
                                 closes
  /slow/<n>/<chunk>/<delay-ms>   n pattern bytes written <chunk> bytes at a time, <delay-ms> apart
  /redirect/<hops>/<path>        302 to /redirect/<hops - 1>/<path>, the last hop to /<path>
  /redirect-to/<address>         302 to <address>, percent-decoded: to another server, or another scheme
  /last-headers                  JSON {"path": ..., "headers": [[name, value], ...]} of the latest request
                                 to any other path
"""

import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HTML_ERROR_PAGE = (
    b'<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML 2.0//EN">\n'
    b"<html><head><title>Service Unavailable</title></head>\n"
    b"<body><h1>Service Unavailable</h1><p>Please try again later.</p></body></html>\n"
)

_last_request_lock = threading.Lock()
_last_request = {"path": "", "headers": []}


def pattern_bytes(start, count):
    """Bytes start .. start + count - 1 of the pattern; its period of 251 never lines up with a chunk."""
    period = bytes(range(251))
    offset = start % 251
    repeated = period * ((offset + count) // 251 + 1)
    return repeated[offset : offset + count]


class Handler(BaseHTTPRequestHandler):
    # HTTP/1.0: every reply ends by closing the connection, which is what a truncated body needs.
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        parts = self.path.split("?", 1)[0].strip("/").split("/")

        if parts[0] != "last-headers":
            with _last_request_lock:
                _last_request["path"] = self.path
                _last_request["headers"] = [[name, value] for name, value in self.headers.items()]

        try:
            handler = getattr(self, "serve_" + parts[0].replace("-", "_"), None)

            if handler is None:
                self.serve_status(["status", "404"])
            else:
                handler(parts)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_body(self, code, content_type, body):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, parts):
        self.send_body(200, "application/octet-stream", pattern_bytes(0, int(parts[1])))

    def serve_pair(self, parts):
        if parts[2] == "-.minisig":
            self.serve_status(["status", "404"])
        elif parts[2].endswith(".minisig"):
            self.send_body(200, "application/octet-stream", bytes.fromhex(parts[2][:-len(".minisig")]))
        else:
            self.send_body(200, "application/octet-stream", bytes.fromhex(parts[1]))

    def serve_html_error(self, parts):
        self.send_body(200, "text/html", HTML_ERROR_PAGE)

    def serve_bytes(self, parts):
        self.send_body(200, "application/octet-stream", bytes.fromhex(parts[1]))

    def serve_status(self, parts):
        code = int(parts[1])

        if code in (204, 304):
            self.send_response(code)
            self.end_headers()
            return

        body = b"<!DOCTYPE HTML><html><body><h1>Error %d</h1></body></html>\n" % code
        self.send_body(code, "text/html", body)

    def serve_truncated(self, parts):
        sent, declared = int(parts[1]), int(parts[2])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(declared))
        self.end_headers()
        self.wfile.write(pattern_bytes(0, sent))
        self.wfile.flush()
        # Let the client take the data before it sees the connection close.
        time.sleep(0.2)
        self.close_connection = True

    def serve_slow(self, parts):
        total, chunk, delay_ms = int(parts[1]), int(parts[2]), int(parts[3])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()

        for start in range(0, total, chunk):
            if start > 0:
                time.sleep(delay_ms / 1000.0)
            self.wfile.write(pattern_bytes(start, min(chunk, total - start)))
            self.wfile.flush()

    def serve_redirect(self, parts):
        hops = int(parts[1])
        rest = "/".join(parts[2:])
        location = "/redirect/%d/%s" % (hops - 1, rest) if hops > 1 else "/" + rest
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve_redirect_to(self, parts):
        location = urllib.parse.unquote(self.path.split("?", 1)[0].split("/redirect-to/", 1)[1])
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve_last_headers(self, parts):
        with _last_request_lock:
            body = json.dumps(_last_request).encode("utf-8")
        self.send_body(200, "application/json", body)


def exit_when_stdin_closes():
    sys.stdin.buffer.read()
    os._exit(0)


def exit_when_report_goes(report, parent):
    while os.path.exists(report) and os.getppid() == parent:
        time.sleep(0.1)
    os._exit(0)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refused.bind(("127.0.0.1", 0))

    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)

    secure_port = 0
    certificate = os.environ.get("TARNFIELD_TEST_TLS_CERT")
    key = os.environ.get("TARNFIELD_TEST_TLS_KEY")
    if certificate and key:
        secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        secure.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        secure_port = secure.server_address[1]
        threading.Thread(target=secure.serve_forever, daemon=True).start()

    ports = "%d %d %d %d" % (server.server_address[1], refused.getsockname()[1], silent.getsockname()[1],
                             secure_port)
    if len(sys.argv) == 3 and sys.argv[1] == "--report":
        report = sys.argv[2]
        with open(report + ".part", "w") as part:
            part.write(ports + "\n")
        os.replace(report + ".part", report)
        threading.Thread(target=exit_when_report_goes, args=(report, os.getppid()), daemon=True).start()
    else:
        threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
        print(ports, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
