#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on a free loopback port, for the signing test.

    time-stamp-server.py OPENSSL-CONFIG SECTION

Prints its port, then answers every POSTed time-stamp query with `openssl ts -reply`
under the given configuration section (its signer, certificates and policy).
"""
import http.server
import os
import subprocess
import sys
import tempfile


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            query_file = os.path.join(folder, "query")
            reply_file = os.path.join(folder, "reply")
            with open(query_file, "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", sys.argv[1], "-section", sys.argv[2],
                            "-queryfile", query_file, "-out", reply_file], check=True, capture_output=True)
            with open(reply_file, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
