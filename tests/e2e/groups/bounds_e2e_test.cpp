// What a hostile page can ask of the image group and of text and number arguments, from
// the real web view: images whose headers declare huge sizes, files that are no image
// files, and texts with a NUL inside. Each is answered with an error, the program's
// memory stays bounded and the main thread keeps answering.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "probe_runner.h"

namespace {

using nlohmann::json;

// NERIO_E2E_HOST is added here, and under it the prelude's host helper reads a command's output
// from the reply of plugin:tray|set_tooltip.
const std::map<std::string, std::string> kPage = {
    {"NERIO_E2E_SCENARIO", "page"}, {"NERIO_E2E_HOST", "1"}, {"SDL_AUDIODRIVER", "dummy"}};

// Prepended to every script in this file. peakKib reads VmHWM, the peak resident set in KiB, from
// the status of the host command's parent process.
const std::string kPrelude = R"JS(
  const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  const host = async (command) => (await window.__WEFT_IPC__.invoke('plugin:tray|set_tooltip', {command})).out;
  // The probe's own peak resident memory (the shell runs a host command as its child).
  const peakKib = async () => Number((await host("awk '/VmHWM/ {print $2}' /proc/$PPID/status")).trim());
)JS";

// The script is wrapped in try/catch, so a throw comes back as {thrown}. With no result, the
// helper records a failure and returns an empty object, so later lookups give null instead of
// crashing.
json run_page(const std::string& script, ProbeRun* out = nullptr) {
  ProbeRun run = run_probe(kPage, {}, "try {" + kPrelude + script + "} catch (e) { return {thrown: String(e)}; }");
  if (out) *out = run;
  auto r = run.result();
  EXPECT_TRUE(r) << run.out << run.err;
  if (!r) return json::object();
  EXPECT_FALSE(r->contains("thrown")) << r->dump();
  return *r;
}

// Image files whose headers name sizes far over the limit, a few bytes each (the 8000 x 8000
// PNG is real, 64 M pixels of one colour), and a large image within the limit.
std::string make_images() {
  // mkdtemp creates the folder and rewrites the template in place. An empty return string tells
  // the caller that setup failed.
  char folder[] = "/tmp/bombs.XXXXXX";
  if (!mkdtemp(folder)) return "";
  // Writes the test files into the folder given as its first argument. This covers each image
  // file, a FIFO and a folder that are both named with .png.
  const std::string script = R"PY(
import struct, sys, zlib, os
d = sys.argv[1]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
def png(w, h, rows):
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', rows) + chunk(b'IEND', b'')
def rows(w, h):
    c = zlib.compressobj(9)
    line = bytes(w + 1)
    return b''.join(c.compress(line) for _ in range(h)) + c.flush()
open(d + '/huge.pnm', 'wb').write(b'P6\n99999 99999\n255\n')
open(d + '/huge.gif', 'wb').write(b'GIF89a' + struct.pack('<HH', 65535, 65535) + b'\x00\x00\x00'
    + b',' + struct.pack('<HHHH', 0, 0, 65535, 65535) + b'\x00\x02\x02\x44\x01\x00;')
open(d + '/huge.svg', 'wb').write(b'<svg xmlns="http://www.w3.org/2000/svg" width="900000" height="900000"/>')
# A baseline JPEG header (quantisation, frame, Huffman tables, scan) naming 65000 x 65000.
dqt = b'\xff\xdb' + struct.pack('>H', 67) + b'\x00' + bytes([1] * 64)
sof = b'\xff\xc0' + struct.pack('>HBHHB', 11, 8, 65000, 65000, 1) + b'\x01\x11\x00'
dht = b'\xff\xc4' + struct.pack('>H', 20) + b'\x00' + bytes([1] + [0] * 15) + b'\x00'
dht += b'\xff\xc4' + struct.pack('>H', 20) + b'\x10' + bytes([1] + [0] * 15) + b'\x00'
sos = b'\xff\xda' + struct.pack('>HB', 8, 1) + b'\x01\x00\x00\x3f\x00'
open(d + '/huge.jpg', 'wb').write(b'\xff\xd8' + dqt + sof + dht + sos + b'\x00' * 16 + b'\xff\xd9')
open(d + '/huge-header.png', 'wb').write(png(1000000, 1000000, zlib.compress(b'\x00' * 64)))
open(d + '/8000.png', 'wb').write(png(8000, 8000, rows(8000, 8000)))
open(d + '/within.png', 'wb').write(png(4096, 4096, rows(4096, 4096)))
os.mkfifo(d + '/fifo.png')
os.mkdir(d + '/folder.png')
)PY";
  const std::string path = std::string(folder) + "/make.py";
  std::ofstream(path) << script;
  // A nonzero exit from python3 also returns "", so the tests' ASSERT stops them before they use a
  // half-filled folder.
  if (std::system(("python3 " + path + " " + folder).c_str()) != 0) return "";
  return folder;
}

// Refused while the memory stays bounded: each bomb through from_bytes and from_path.
TEST(ImageBounds, ImagesThatDeclareHugeSizesAreRefusedBeforeTheirPixels) {
  const std::string dir = make_images();
  ASSERT_FALSE(dir.empty());
  // Each file goes in twice: once as base64 bytes read through the host helper into from_bytes,
  // and once by path into from_path.
  std::string script = R"JS(
    const r = {before: await peakKib(), bytes: {}, path: {}};
    for (const name of ['huge.pnm', 'huge.gif', 'huge.svg', 'huge.jpg', 'huge-header.png', '8000.png']) {
      const file = 'DIR/' + name;
      r.bytes[name] = await call('plugin:image|from_bytes', {bytes: (await host('base64 -w0 ' + file)).trim()});
      r.path[name] = await call('plugin:image|from_path', {path: file});
    }
    r.fifo = await call('plugin:image|from_path', {path: 'DIR/fifo.png'});
    r.folder = await call('plugin:image|from_path', {path: 'DIR/folder.png'});
    r.wrapping = await call('plugin:image|new', {rgba: '', width: 2 ** 31, height: 2 ** 31});
    r.wide = await call('plugin:image|new', {rgba: '', width: 16385, height: 1});
    r.after = await peakKib();
    return r;
  )JS";
  // Replaces every DIR placeholder in the script with the temporary folder.
  for (auto pos = script.find("DIR"); pos != std::string::npos; pos = script.find("DIR", pos)) script.replace(pos, 3, dir);
  json r = run_page(script);
  // 8000.png is refused on its total alone: 8000 x 8000 = 64,000,000 pixels is over 33,554,432,
  // although each side is within 16,384.
  const std::map<std::string, std::string> sizes = {{"huge.pnm", "99999 x 99999"},   {"huge.gif", "65535 x 65535"},
                                                    {"huge.svg", "900000 x 900000"}, {"huge.jpg", "65000 x 65000"},
                                                    {"huge-header.png", "1000000 x 1000000"}, {"8000.png", "8000 x 8000"}};
  const std::string limits = " pixels; images may have at most 16384 pixels on a side and 33554432 pixels in all";
  for (const auto& [name, size] : sizes) {
    // Both routes give the same size message. from_bytes prefixes it with "cannot decode the
    // image", and from_path with "cannot read the image" plus the path.
    EXPECT_EQ(r["bytes"][name], json({{"err", "cannot decode the image: the image is " + size + limits}})) << name;
    EXPECT_EQ(r["path"][name], json({{"err", "cannot read the image " + dir + "/" + name + ": the image is " + size + limits}}))
        << name;
  }
  EXPECT_EQ(r["fifo"], json({{"err", "cannot read the image " + dir + "/fifo.png: not a regular file"}}));
  EXPECT_EQ(r["folder"], json({{"err", "cannot read the image " + dir + "/folder.png: not a regular file"}}));
  // 2^31 on each side is reported as given, 2147483648 x 2147483648, rather than as a smaller
  // product after overflow. The rgba is empty, so only the size check can answer.
  EXPECT_EQ(r["wrapping"], json({{"err", "the image is 2147483648 x 2147483648" + limits}}));
  // 16385 is one over the side limit, even though 16,385 pixels in all is far under the total.
  EXPECT_EQ(r["wide"], json({{"err", "the image is 16385 x 1" + limits}}));
  // The web view's own process takes about 250 MiB here; a bomb decoded would take
  // gigabytes. 1 GiB leaves room for a loaded machine and says no bomb was decoded.
  EXPECT_LT(r["after"].get<long>(), 1024 * 1024) << r;
  // Both values are in KiB.
  std::printf("peak resident memory of the program: %ld KiB before, %ld KiB after the bombs\n", r["before"].get<long>(),
              r["after"].get<long>());
}

// A large image decodes off the main thread: a call made after it is answered first, and
// the image arrives complete.
TEST(ImageBounds, DecodingLeavesTheMainThreadAnswering) {
  const std::string dir = make_images();
  ASSERT_FALSE(dir.empty());
  // All three calls are started before any is awaited, so the order they settle in shows whether
  // the decodes hold up the version call.
  std::string script = R"JS(
    const order = [];
    const bytes = (await host('base64 -w0 DIR/within.png')).trim();
    const image = call('plugin:image|from_bytes', {bytes}).then(v => { order.push('image'); return v; });
    const file = call('plugin:image|from_path', {path: 'DIR/within.png'}).then(v => { order.push('file'); return v; });
    const version = call('plugin:app|version', {}).then(v => { order.push('version'); return v; });
    const r = {image: await image, file: await file, version: await version, order};
    r.size = await call('plugin:image|size', {rid: r.image.ok});
    r.fileSize = await call('plugin:image|size', {rid: r.file.ok});
    r.peak = await peakKib();
    return r;
  )JS";
  for (auto pos = script.find("DIR"); pos != std::string::npos; pos = script.find("DIR", pos)) script.replace(pos, 3, dir);
  json r = run_page(script);
  // The version call settles first, while both 4096 x 4096 decodes are still running.
  EXPECT_EQ(r["order"], json({"version", "image", "file"})) << r;
  // Each rid returned by from_bytes or from_path names a held image, and both report the full 4096
  // x 4096 = 16,777,216 pixels, within the 33,554,432 total.
  EXPECT_EQ(r["size"], json({{"ok", {{"width", 4096}, {"height", 4096}}}}));
  EXPECT_EQ(r["fileSize"], json({{"ok", {{"width", 4096}, {"height", 4096}}}}));
  std::printf("peak resident memory with two 4096 x 4096 images held: %ld KiB\n", r["peak"].get<long>());
}

// A NUL in a text argument is refused with that argument's error, wherever it comes.
TEST(TextBounds, ANulInsideATextIsRefusedNeverCut) {
  // Besides the NUL cases, this checks the integer range of monitor_from_point's coordinates and
  // an icon given as an http URL.
  json r = run_page(R"JS(
    const cases = {
      reveal: ['plugin:opener|reveal_item_in_dir', {paths: ['/tmp\u0000/etc']}],
      openUrl: ['plugin:opener|open_url', {url: 'http://x\u0000file:///etc/passwd'}],
      openWith: ['plugin:opener|open_url', {url: 'http://x', with: 'a\u0000b'}],
      notifyBody: ['plugin:notification|notify', {options: {title: 't', body: 'a\u0000b'}}],
      notifyTitle: ['plugin:notification|notify', {options: {title: 'a\u0000b'}}],
      notifyIcon: ['plugin:notification|notify', {options: {title: 't', icon: 'http://example.com/i.png'}}],
      imagePath: ['plugin:image|from_path', {path: '/tmp\u0000/x.png'}],
      join: ['plugin:path|join', {paths: ['/home', 'a\u0000b']}],
      basenameExt: ['plugin:path|basename', {path: '/a/b.txt', ext: '.t\u0000'}],
      directoryPath: ['plugin:path|resolve_directory', {directory: 21, path: 'x\u0000y'}],
      menuText: ['plugin:menu|new', {kind: 'MenuItem', options: {text: 'a\u0000b'}}],
      windowLabel: ['plugin:window|title', {label: 'main\u0000'}],
      pointHuge: ['plugin:window|monitor_from_point', {x: 2 ** 31, y: 0}],
      pointFar: ['plugin:window|monitor_from_point', {x: 0, y: -1e308}],
      pointLow: ['plugin:window|monitor_from_point', {x: -(2 ** 31) - 1, y: 0}],
    };
    const r = {};
    for (const [name, [command, args]] of Object.entries(cases)) r[name] = await call(command, args);
    r.pointEdge = await call('plugin:window|monitor_from_point', {x: 2 ** 31 - 1, y: -(2 ** 31)});
    return r;
  )JS");
  auto nul = [](const std::string& key, const std::string& command, int at) {
    return json({{"err", "invalid args `" + key + "` for command `" + command +
                             "`: invalid value: a string with a NUL character at byte " + std::to_string(at) +
                             ", expected a string without NUL characters"}});
  };
  const std::string range = ", expected a coordinate from -2147483648 to 2147483647";
  // pointEdge passes the two extremes, 2147483647 and -2147483648, and is accepted. pointHuge and
  // pointLow are each one past an end. The names keep nested keys, such as options.body, and
  // report a list element under its list, paths.
  const std::map<std::string, json> expected = {
      {"reveal", nul("paths", "reveal_item_in_dir", 4)},
      {"openUrl", nul("url", "open_url", 8)},
      {"openWith", nul("with", "open_url", 1)},
      {"notifyBody", nul("options.body", "notify", 1)},
      {"notifyTitle", nul("options.title", "notify", 1)},
      {"notifyIcon", json({{"err", "invalid args `options.icon` for command `notify`: invalid value: string "
                                   "\"http://example.com/i.png\", expected an icon-theme name, an absolute file path "
                                   "or a file: URI"}})},
      {"imagePath", nul("path", "from_path", 4)},
      {"join", nul("paths", "join", 1)},
      {"basenameExt", nul("ext", "basename", 2)},
      {"directoryPath", nul("path", "resolve_directory", 1)},
      {"menuText", nul("text", "new", 1)},
      {"windowLabel", nul("label", "title", 4)},
      {"pointHuge", json({{"err", "invalid args `x` for command `monitor_from_point`: invalid value: integer `2147483648`" + range}})},
      {"pointFar", json({{"err", "invalid args `y` for command `monitor_from_point`: invalid value: floating point `-1e+308`" + range}})},
      {"pointLow", json({{"err", "invalid args `x` for command `monitor_from_point`: invalid value: integer `-2147483649`" + range}})},
      {"pointEdge", json({{"ok", nullptr}})},
  };
  // Checks each expected case against the script's result of the same name.
  for (const auto& [name, value] : expected) EXPECT_EQ(r[name], value) << name;
}

}  // namespace
