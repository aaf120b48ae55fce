#!/usr/bin/env python3
"""The reference receiver of push_fleet: Python's standard ThreadingHTTPServer, answering every
push as the window does (200 OK, the response text, the connection closed).

    push_reference_server.py PORT      listens on 127.0.0.1:PORT until terminated
"""
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class PushHandler(BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"set FIN\r\n")

    def log_message(self, *arguments):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 4096  # the backlog the window's server asks for


if __name__ == "__main__":
    server = Server(("127.0.0.1", int(sys.argv[1])), PushHandler)
    server.serve_forever()
