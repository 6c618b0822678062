"""An HTTPS server on the loopback address for the launcher's update tests.

    release_server.py <certificate> <key> <routes file>

Prints its port on a line of its own once it listens, and serves GET requests from the routes file,
read anew for every request: a JSON object mapping each path to
    {"status": 200, "file": "<path of the body>", "declare": <length to announce>,
     "chunked": true}
"declare" announces a longer body than the file and closes after the file (a truncated answer);
"chunked" sends the body without a length. A path not in the file is answered with 404. The
server stops when its standard input closes, and after ten minutes whatever happens.
"""

import http.server
import json
import ssl
import sys
import threading

LIFETIME_SECONDS = 600
PIECE = 64 * 1024


def main():
    certificate, key, routes_file = sys.argv[1:4]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def do_GET(self):
            with open(routes_file, encoding="utf-8") as f:
                routes = json.load(f)
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = b""
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            self.send_response(route.get("status", 200))
            if route.get("chunked"):
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                try:
                    for start in range(0, len(body), PIECE):
                        piece = body[start:start + PIECE]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                return
            self.send_header("Content-Length", str(route.get("declare", len(body))))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            if "declare" in route:
                self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    timer = threading.Timer(LIFETIME_SECONDS, server.shutdown)
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
