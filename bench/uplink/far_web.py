#!/usr/bin/env python3
# The far side's web server for the peers' connectivity checks: every GET is
# answered 200 with "ok" and the header ConnMan's online check looks for.
#   far_web.py ADDRESS
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"ok"
        self.send_response(200)
        self.send_header("X-ConnMan-Status", "online")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer((sys.argv[1], 80), Handler).serve_forever()
