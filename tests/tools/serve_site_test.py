#!/usr/bin/env python3
"""tools/web/serve_site.py: the encodings a browser takes, the tags that
spare a returning one the bodies, and nothing served from outside the site."""
import gzip
import http.client
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
SERVER = os.path.join(ROOT, 'tools', 'web', 'serve_site.py')

try:
    import brotli
except ImportError:
    brotli = None


class ServeSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.site = os.path.join(cls.scratch.name, 'site')
        os.mkdir(cls.site)
        cls.files = {
            'index.html': b'<!doctype html><title>vuro</title>' + b'<p>text that repeats</p>' * 200,
            'vuro.wasm': b'\0asm\1\0\0\0' + bytes(range(256)) * 64,
            'vuro.data': b'PCX' + b'\0' * 50000,
            # Noise: no encoding makes it smaller.
            'icon-192.png': random.Random(7).randbytes(4000),
        }
        for name, data in cls.files.items():
            with open(os.path.join(cls.site, name), 'wb') as out:
                out.write(data)
        os.mkdir(os.path.join(cls.site, 'sub'))
        with open(os.path.join(cls.site, 'sub', 'inner.txt'), 'wb') as out:
            out.write(b'inner')
        with open(os.path.join(cls.site, '.hidden'), 'wb') as out:
            out.write(b'hidden')
        with open(os.path.join(cls.scratch.name, 'secret.txt'), 'wb') as out:
            out.write(b'outside the site')
        port_file = os.path.join(cls.scratch.name, 'port')
        cls.server = subprocess.Popen([sys.executable, SERVER, cls.site, '--port', '0', '--port-file', port_file])
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if cls.server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('the server did not start')
            time.sleep(0.01)
        with open(port_file) as source:
            cls.port = int(source.read())

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        cls.scratch.cleanup()

    def request(self, path, headers=None, method='GET'):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    @staticmethod
    def decoded(response, body):
        coding = response.getheader('Content-Encoding')
        if coding == 'gzip':
            return gzip.decompress(body)
        if coding == 'br':
            return brotli.decompress(body)
        return body

    def test_encodings_follow_accept_encoding(self):
        best = 'br' if brotli is not None else 'gzip'
        cases = [
            # path, Accept-Encoding, the coding expected
            ('/vuro.data', None, None),
            ('/vuro.data', 'gzip', 'gzip'),
            ('/vuro.data', 'gzip, deflate, br', best),
            ('/vuro.data', 'br;q=0, gzip', 'gzip'),
            ('/vuro.data', 'gzip;q=0', None),
            ('/vuro.data', 'GZIP; q=0.5', 'gzip'),
            ('/vuro.data', '*', best),
            ('/vuro.data', '*, gzip;q=0', 'br' if brotli is not None else None),
            # The client's order of preference; of equals the smaller.
            ('/vuro.data', 'br;q=0.5, gzip;q=0.8', 'gzip'),
            ('/vuro.data', 'gzip;q=0.5, br;q=0.5', best),
            ('/vuro.data', 'identity;q=1, gzip;q=0.5', None),
            ('/vuro.data', 'x-gzip', 'gzip'),
            ('/vuro.data', 'br;q=high, gzip', 'gzip'),
            ('/vuro.wasm', 'gzip, br', best),
            ('/', 'gzip, br', best),
            ('/icon-192.png', 'gzip, br', None),  # compressed it would grow
        ]
        for path, accept, expected in cases:
            with self.subTest(path=path, accept=accept):
                response, body = self.request(path, {'Accept-Encoding': accept} if accept else {})
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader('Content-Encoding'), expected)
                self.assertEqual(int(response.getheader('Content-Length')), len(body))
                self.assertEqual(response.getheader('Vary'), 'Accept-Encoding')
                name = 'index.html' if path == '/' else path[1:]
                self.assertEqual(self.decoded(response, body), self.files[name])
                if expected is not None:
                    self.assertLess(len(body), len(self.files[name]))

    def test_content_types(self):
        for path, expected in [('/', 'text/html; charset=utf-8'), ('/vuro.wasm', 'application/wasm'),
                               ('/vuro.data', 'application/octet-stream'), ('/icon-192.png', 'image/png')]:
            with self.subTest(path=path):
                response, _ = self.request(path)
                self.assertEqual(response.getheader('Content-Type'), expected)

    def test_a_returning_browser_gets_no_body_twice(self):
        first, _ = self.request('/vuro.wasm', {'Accept-Encoding': 'gzip'})
        tag = first.getheader('ETag')
        self.assertEqual(first.getheader('Cache-Control'), 'no-cache')
        # A tag for each coding: a cache that holds the gzip body must not
        # take a 304 for a request answered without it.
        plain, _ = self.request('/vuro.wasm')
        self.assertNotEqual(plain.getheader('ETag'), tag)
        response, body = self.request('/vuro.wasm', {'If-None-Match': tag})
        self.assertEqual(response.status, 200)
        self.assertEqual(body, self.files['vuro.wasm'])
        for header in [tag, 'W/' + tag, '"other", ' + tag, '*']:
            with self.subTest(if_none_match=header):
                response, body = self.request('/vuro.wasm', {'If-None-Match': header, 'Accept-Encoding': 'gzip'})
                self.assertEqual(response.status, 304)
                self.assertEqual(body, b'')
                self.assertEqual(response.getheader('ETag'), tag)
        response, body = self.request('/vuro.wasm', {'If-None-Match': '"other"'})
        self.assertEqual(response.status, 200)
        self.assertEqual(body, self.files['vuro.wasm'])

    def test_a_rebuilt_file_is_served_anew(self):
        path = os.path.join(self.site, 'page.js')
        with open(path, 'wb') as out:
            out.write(b'old();')
        old, _ = self.request('/page.js')
        with open(path, 'wb') as out:
            out.write(b'the new build();')
        response, body = self.request('/page.js', {'If-None-Match': old.getheader('ETag')})
        self.assertEqual(response.status, 200)
        self.assertEqual(body, b'the new build();')
        self.assertNotEqual(response.getheader('ETag'), old.getheader('ETag'))

    def test_head_gives_the_headers_alone(self):
        response, body = self.request('/vuro.data', {'Accept-Encoding': 'gzip'}, method='HEAD')
        self.assertEqual(response.status, 200)
        self.assertEqual(body, b'')
        self.assertEqual(response.getheader('Content-Encoding'), 'gzip')
        self.assertGreater(int(response.getheader('Content-Length')), 0)

    def test_only_the_sites_own_files(self):
        for path in ['/missing.js', '/../secret.txt', '/%2e%2e/secret.txt', '/sub/inner.txt', '/sub',
                     '/.hidden', '//etc/passwd', '/..\\secret.txt']:
            with self.subTest(path=path):
                response, body = self.request(path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(b'outside', body)
        # The page's query string asks for the page.
        response, body = self.request('/?board=http://127.0.0.1:1/&replay=x')
        self.assertEqual(response.status, 200)
        self.assertEqual(body, self.files['index.html'])


if __name__ == '__main__':
    unittest.main()
