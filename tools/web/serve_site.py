#!/usr/bin/env python3
"""Serves the browser site on the loopback for ./play web.

    tools/web/serve_site.py SITE_DIR [--port N] [--host ADDRESS] [--port-file FILE]

Each file goes compressed where the browser takes it (the coding its
Accept-Encoding weighs highest, of equals the smaller: brotli where Python's
brotli module is installed, else gzip; never a bigger body), with a strong
ETag of its bytes in that coding and "Cache-Control: no-cache", as
vuro-board's /play/ serves it: a returning browser asks
again and gets 304 with no body unless the build changed the file. (The
names carry no version, so a file may not be kept unasked: the page's
script and its wasm must come from the same build.) Only the site folder's
own files are served; a file rebuilt while the server runs is read again.
"""
import argparse
import gzip
import hashlib
import http.server
import os
import sys
import threading

try:
    import brotli
except ImportError:  # gzip alone
    brotli = None

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',  # compiled while it streams in
    '.data': 'application/octet-stream',
    '.webmanifest': 'application/manifest+json',
    '.json': 'application/json',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
    '.txt': 'text/plain; charset=utf-8',
}


class SiteFile:
    """One file's bytes, encodings and tags, as of its size and time."""

    def __init__(self, path, stat):
        with open(path, 'rb') as source:
            identity = source.read()
        self.stamp = (stat.st_size, stat.st_mtime_ns)
        self.tag = hashlib.sha256(identity).hexdigest()[:32]
        self.bodies = {'identity': identity}
        # mtime=0: the same bytes give the same gzip body.
        packed = gzip.compress(identity, compresslevel=9, mtime=0)
        if len(packed) < len(identity):
            self.bodies['gzip'] = packed
        if brotli is not None:
            packed = brotli.compress(identity, quality=11)
            if len(packed) < len(identity):
                self.bodies['br'] = packed

    def etag(self, coding):
        """A strong tag of each coding's body: a cache holding one coding
        must not take a 304 for a request it would answer with another."""
        return '"' + self.tag + ('' if coding == 'identity' else '-' + coding) + '"'


def qvalue(text):
    """A weight in thousandths ("0", "0.5", "1.000"), or 0 for anything else."""
    text = text.strip()
    if text[:1] not in ('0', '1') or len(text) > 5 or (len(text) > 1 and text[1] != '.'):
        return 0
    if not all(c.isdigit() for c in text[2:]):
        return 0
    value = int(text[0]) * 1000 + int((text[2:] + '000')[:3])
    return value if value <= 1000 else 0


def coding_weights(header):
    """The weight (0 to 1000) Accept-Encoding gives identity, gzip and br.

    As vuro-board reads it (board/http/codings.cpp): "*" stands for a
    coding not named; identity not named (nor refused by "*;q=0") is 1:
    taken, but after any named coding."""
    named = {}
    for item in header.split(','):
        name, _, params = item.partition(';')
        name = name.strip(' \t').lower()
        if not name or not all(c.isalnum() or c in "!#$%&'*+-.^_`|~" for c in name):
            continue
        weight = 1000
        for param in params.split(';') if params else []:
            key, equals, value = param.strip(' \t').partition('=')
            if key.strip(' \t').lower() == 'q':
                weight = qvalue(value) if equals else 0
        named['gzip' if name == 'x-gzip' else name] = weight
    wildcard = named.get('*')
    weights = {name: named.get(name, wildcard if wildcard is not None else 0) for name in ('gzip', 'br')}
    weights['identity'] = named.get('identity', 0 if wildcard == 0 else 1)
    return weights


def chosen_coding(site_file, accept_encoding):
    """The coding weighed highest; of equals the smaller body."""
    weights = coding_weights(accept_encoding or '')
    chosen, best = 'identity', weights['identity']
    for name in ('gzip', 'br'):  # br last: it wins a tie
        if name in site_file.bodies and weights[name] > 0 and weights[name] >= best:
            chosen, best = name, weights[name]
    return chosen


def etag_matches(header, etag):
    if header is None:
        return False
    if header.strip() == '*':
        return True
    # A weak comparison, as If-None-Match asks; a proxy may have weakened it.
    tags = [tag.strip() for tag in header.split(',')]
    return any(tag.removeprefix('W/') == etag for tag in tags)


class Site:
    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.files = {}
        self.lock = threading.Lock()

    def file(self, url_path):
        """The SiteFile for a request path, or None."""
        name = url_path.split('?', 1)[0].split('#', 1)[0]
        if name in ('', '/'):
            name = '/index.html'
        name = name.lstrip('/')
        # Files of the folder itself only: no subfolders, no dot files, no way up.
        if not name or '/' in name or '\\' in name or name.startswith('.'):
            return None
        path = os.path.join(self.folder, name)
        try:
            stat = os.stat(path)
        except OSError:
            return None
        if not os.path.isfile(path):
            return None
        with self.lock:
            known = self.files.get(name)
        if known is None or known.stamp != (stat.st_size, stat.st_mtime_ns):
            try:
                known = SiteFile(path, stat)
            except OSError:
                return None
            with self.lock:
                self.files[name] = known
        return known, TYPES.get(os.path.splitext(name)[1], 'application/octet-stream')

    def read_all(self):
        """Compresses every file before the first request (brotli takes a second)."""
        for name in sorted(os.listdir(self.folder)):
            self.file('/' + name)


def handler_for(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = 'vuro-site'
        protocol_version = 'HTTP/1.1'

        def do_GET(self):
            self.answer(with_body=True)

        def do_HEAD(self):
            self.answer(with_body=False)

        def answer(self, with_body):
            found = site.file(self.path)
            if found is None:
                body = b'not found\n'
                self.send_response(404)
                self.send_header('Content-Type', 'text/plain; charset=utf-8')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                if with_body:
                    self.wfile.write(body)
                return
            site_file, content_type = found
            coding = chosen_coding(site_file, self.headers.get('Accept-Encoding'))
            etag = site_file.etag(coding)
            if etag_matches(self.headers.get('If-None-Match'), etag):
                self.send_response(304)
                self.common_headers(etag)
                self.end_headers()
                return
            body = site_file.bodies[coding]
            self.send_response(200)
            self.send_header('Content-Type', content_type)
            if coding != 'identity':
                self.send_header('Content-Encoding', coding)
            self.send_header('Content-Length', str(len(body)))
            self.common_headers(etag)
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def common_headers(self, etag):
            self.send_header('ETag', etag)
            self.send_header('Cache-Control', 'no-cache')
            self.send_header('Vary', 'Accept-Encoding')

        def log_message(self, format, *args):  # quiet: the page's console says more
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description='Serves the browser site on the loopback.')
    parser.add_argument('site')
    parser.add_argument('--host', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=8770)
    parser.add_argument('--port-file', help='write the port listened on here (for --port 0)')
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.site, 'index.html')):
        sys.exit(f'serve_site: no index.html in {options.site}')
    site = Site(options.site)
    site.read_all()
    server = http.server.ThreadingHTTPServer((options.host, options.port), handler_for(site))
    server.daemon_threads = True
    if options.port_file:
        with open(options.port_file + '.new', 'w') as out:
            out.write(f'{server.server_address[1]}\n')
        os.replace(options.port_file + '.new', options.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
