#!/usr/bin/python3
"""An HTTPS host on port 443 that holds every request for HOLD seconds, then answers 404,
so that a call waiting on it stays pending that long. Prints "READY" once it listens and
"HELD <path>" as it starts holding a request.

    held_host.py CERT KEY HOLD
"""

import http.server
import ssl
import sys
import time

cert, key, hold = sys.argv[1], sys.argv[2], float(sys.argv[3])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print(f"HELD {self.path}", flush=True)
        time.sleep(hold)
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("READY", flush=True)
server.serve_forever()
