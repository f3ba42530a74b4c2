#!/usr/bin/python3
# A site of another origin: pages that try to download, and files served as attachments
# ("/attach/<name>" with Content-Disposition: attachment; filename="<name>"). Each request
# is logged, one path a line.
import http.server
import sys
import urllib.parse

port, log_file = int(sys.argv[1]), sys.argv[2]
sent = set()  # paths whose answer was sent whole

# A top-level page of this origin: a blob with a download name, a data: address, then a
# navigation of the window to an attachment; then back to the program's own start page.
TOP = """<!doctype html><html><body><script>
function save(href, name) {
  const a = document.createElement('a'); a.href = href; a.download = name; document.body.appendChild(a); a.click();
}
// One try a turn, so that none cuts another short; the window goes back only once this
// site has sent the attachment whole.
// (A fetch made while the window's navigation starts is cancelled: ask again.)
const sent = (path) => fetch('/sent?' + path).then(r => r.text()).then(t => t === 'yes', () => false);
(async () => {
  save(URL.createObjectURL(new Blob(['top blob'])), 'blob.desktop');
  await new Promise(r => setTimeout(r, 100));
  save('data:text/plain,top-data', 'data.txt');
  await new Promise(r => setTimeout(r, 100));
  location.href = '/attach/top-attach.so';
  while (!(await sent('/attach/top-attach.so'))) await new Promise(r => setTimeout(r, 50));
  location.href = 'http://localhost:1430/start/?back';
})();
</script></body></html>"""

# A frame of this origin inside one of the program's pages: the same tries, from the frame;
# it tells its parent before it navigates itself to an attachment.
FRAME = """<!doctype html><html><body><script>
function save(href, name) {
  const a = document.createElement('a'); a.href = href; a.download = name; document.body.appendChild(a); a.click();
}
save(URL.createObjectURL(new Blob(['frame blob'])), 'blob.desktop');
save('data:text/plain,frame-data', 'data.txt');
save('/attach/frame-link.so', 'frame-link.so');
parent.postMessage({frame: 'hostile'}, '*');
location.href = '/attach/frame-attach.so';
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_file, 'a') as log:
            log.write(self.path + '\n')
        path = urllib.parse.urlparse(self.path).path
        if path == '/sent':
            body = b'yes' if urllib.parse.urlparse(self.path).query in sent else b'no'
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Cache-Control', 'no-store')
        elif path.startswith('/attach/'):
            name = urllib.parse.unquote(path[len('/attach/'):])
            body = ('from %s %s' % (self.headers.get('Host'), name)).encode()
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Disposition', 'attachment; filename="%s"' % name)
        elif path in ('/top.html', '/frame.html'):
            body = (TOP if path == '/top.html' else FRAME).encode()
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
        else:
            body = b'not found'
            self.send_response(404)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
            sent.add(path)
        except ConnectionError:
            pass  # a refused or cancelled download

    def log_message(self, *args):
        pass


http.server.HTTPServer(('127.0.0.1', port), Handler).serve_forever()
