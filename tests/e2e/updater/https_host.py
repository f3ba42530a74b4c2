#!/usr/bin/python3
"""A small HTTPS host for the updater's tests, serving the files of a folder on port 443,
with paths that misbehave on purpose:

  /cut/NAME            NAME with its full Content-Length, cut off after half of it
  /endless/            bytes without a Content-Length until the client gives up
  /claims-huge/        a Content-Length of 1 GiB, then a few bytes
  /redirect-http/NAME  302 to http://HOST/NAME
  /redirect/NAME       302 to https://HOST/NAME
  /slow/NAME           NAME in pieces of 16 KiB, 20 ms apart (a download that takes a while)
  /stall/NAME          half of NAME, then nothing until the client closes the connection,
                       which creates the file "stall-closed" in the folder
  anything else        the file under the folder, or 404

Files NAME.1, NAME.2, ... are each served once, in this order, before NAME itself, so that
one page can see a sequence of manifests; NAME.after-stall is served in place of NAME
once "stall-closed" exists. Prints "READY" once it listens.
"""

import http.server
import os
import ssl
import sys
import threading
import time

root, cert, key, host = sys.argv[1:5]
sequence_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_file(self, name):
        path = os.path.join(root, name.lstrip("/"))
        with sequence_lock:
            for n in range(1, 100):
                numbered = f"{path}.{n}"
                if os.path.isfile(numbered):
                    with open(numbered, "rb") as f:
                        data = f.read()
                    os.unlink(numbered)
                    return data
        if os.path.isfile(path + ".after-stall") and os.path.isfile(os.path.join(root, "stall-closed")):
            path += ".after-stall"
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def do_GET(self):
        p = self.path.split("?")[0]
        if p.startswith("/redirect-http/"):
            self.head(302, 0, [("Location", f"http://{host}/{p[len('/redirect-http/'):]}")])
            return
        if p.startswith("/redirect/"):
            self.head(302, 0, [("Location", f"https://{host}/{p[len('/redirect/'):]}")])
            return
        if p == "/endless/":
            self.close_connection = True
            self.head(200, None, [("Connection", "close")])
            block = b"\0" * (1 << 20)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                return
        if p == "/claims-huge/":
            self.close_connection = True
            self.head(200, 1 << 30, [("Connection", "close")])
            self.wfile.write(b"\0" * 1000)
            return
        if p.startswith("/slow/"):
            data = self.read_file(p[len("/slow"):])
            if data is None:
                self.head(404, 0)
                return
            self.close_connection = True
            self.head(200, len(data), [("Connection", "close")])
            try:
                for at in range(0, len(data), 16 * 1024):
                    self.wfile.write(data[at:at + 16 * 1024])
                    self.wfile.flush()
                    time.sleep(0.02)
            except OSError:
                pass
            return
        if p.startswith("/stall/"):
            data = self.read_file(p[len("/stall"):])
            self.close_connection = True
            self.head(200, len(data), [("Connection", "close")])
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.connection.settimeout(300)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            open(os.path.join(root, "stall-closed"), "w").close()
            return
        cut = p.startswith("/cut/")
        name = p[len("/cut"):] if cut else p
        data = self.read_file(name)
        if data is None:
            body = b"Not found"
            self.head(404, len(body))
            self.wfile.write(body)
            return
        if cut:
            self.close_connection = True
            self.head(200, len(data), [("Connection", "close")])
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            return
        self.head(200, len(data), [("Content-Type", "application/octet-stream")])
        self.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up on purpose (size limits) are expected here


server = Server(("127.0.0.1", 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("READY", flush=True)
server.serve_forever()
