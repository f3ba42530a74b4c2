#!/usr/bin/env python3
"""A small stand-in for the remote service's contract-signing endpoints.

POST /contracte/<id>/sign-native/prepare   {cert_b64, role}            -> {data_to_sign_b64, session_id}
POST /contracte/<id>/sign-native/finalize  {session_id, signature_b64} -> {signed: true}, or 400 with {error}

Finalize checks the signature (RSA PKCS #1 v1.5 over SHA-256) against the certificate given
at prepare, with openssl. Every request is logged as one JSON line to the log file; CORS
headers let the loopback page call it. Usage: sign_service.py PORT LOG_FILE
"""
import base64
import json
import os
import re
import secrets
import subprocess
import sys
import tempfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, LOG = int(sys.argv[1]), sys.argv[2]
SESSIONS = {}


def verify(cert_der, data, signature):
    with tempfile.TemporaryDirectory() as d:
        paths = {name: os.path.join(d, name) for name in ("cert.der", "data", "sig", "pub.pem")}
        for name, content in (("cert.der", cert_der), ("data", data), ("sig", signature)):
            with open(paths[name], "wb") as f:
                f.write(content)
        pub = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", paths["cert.der"], "-pubkey", "-noout"],
                             capture_output=True)
        if pub.returncode != 0:
            return False
        with open(paths["pub.pem"], "wb") as f:
            f.write(pub.stdout)
        check = subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["pub.pem"], "-signature", paths["sig"],
                                paths["data"]], capture_output=True)
        return check.returncode == 0


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
        self.send_header("Access-Control-Allow-Methods", "POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Accept, Authorization, Content-Type, X-Client-Type")

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.cors()
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        entry = {"path": self.path, "body": body, "client": self.headers.get("X-Client-Type"),
                 "origin": self.headers.get("Origin"), "agent": self.headers.get("User-Agent")}
        match = re.fullmatch(r"/contracte/([^/]+)/sign-native/(prepare|finalize)", self.path)
        if not match:
            status, answer = 404, {"error": "Not found"}
        elif match.group(2) == "prepare":
            session = secrets.token_hex(8)
            data = secrets.token_bytes(96)
            SESSIONS[session] = (base64.b64decode(body["cert_b64"]), data)
            status, answer = 200, {"data_to_sign_b64": base64.b64encode(data).decode(), "session_id": session}
        else:
            cert, data = SESSIONS.pop(body.get("session_id"), (None, None))
            ok = cert is not None and verify(cert, data, base64.b64decode(body.get("signature_b64", "")))
            status, answer = (200, {"signed": True}) if ok else (400, {"error": "Semnătura nu se verifică."})
            entry["verified"] = ok
        with open(LOG, "a") as log:
            log.write(json.dumps(entry) + "\n")
        self.reply(status, answer)


ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
