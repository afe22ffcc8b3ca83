"""HTTPS server for the vendor sync tests.

Answers GET /NAME?QUERY with the bytes of ROOT/NAME (404 when missing) and
closes the connection; appends each request's path and query and its user
agent to LOG. Writes "listening PORT" to LOG once it accepts connections
(PORT 0 takes a free one, named in that line).

    https_fixture_server.py ROOT PORT CERT KEY LOG
"""
import http.server
import os
import ssl
import sys

root, port, cert, key, log = sys.argv[1:6]


def note(line):
    with open(log, "a") as out:
        out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        note("%s\t%s" % (self.path, self.headers.get("User-Agent", "")))
        path = os.path.join(root, self.path.split("?")[0].lstrip("/"))
        if os.path.isfile(path):
            with open(path, "rb") as source:
                body = source.read()
            self.send_response(200)
        else:
            body = b"not found"
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
note("listening %d" % server.server_address[1])
server.serve_forever()
