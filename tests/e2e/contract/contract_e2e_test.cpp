// The web client's two flows through the shell, played from a page in the real web view as
// the web client plays them: contract signing (discovery with the saved module path and the
// eleven default paths, prepare at the service, the token's signature, finalize, which the
// service checks against the token's certificate), and the order alarm (arming with a test
// ring, keep-awake and active, the stop 1,800 ms later, a ring, take-over, disarming), with
// what the shell does about it heard and seen: the alarm through SDL's disk driver, the
// idle inhibitor on the session and system buses.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "probe_runner.h"
#include "tests/fixtures/dbus/buses_restored.h"
#include "tests/unit/power/inhibitor_mocks.h"
#include "tests/unit/signing/softhsm_tokens.h"
#include "tests/unit/sound/disk_capture.h"

namespace {

using nlohmann::json;

constexpr int kServicePort = 8765;

using shell::testing::BusesRestored;

// The stand-in service, listening until the case ends.
class SignService {
 public:
  SignService() {
    char dir[] = "/tmp/sign-service.XXXXXX";
    log_ = std::string(mkdtemp(dir)) + "/requests.log";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/python3", "python3", SIGN_SERVICE, std::to_string(kServicePort).c_str(), log_.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      std::string probe = "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", " +
                          std::to_string(kServicePort) + "), 1)' 2>/dev/null";
      if (std::system(probe.c_str()) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the sign service did not start";
  }
  ~SignService() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

const char* kSigningFlow = R"JS(
  const ipc = window.__WEFT_IPC__;
  const defaults = [
    '/usr/local/lib/libeTPkcs11.dylib', '/Library/Frameworks/eToken.framework/Versions/A/libeToken.dylib',
    '/usr/local/lib/libIDPrimePKCS11.dylib', '/Library/OpenSC/lib/opensc-pkcs11.so', '/usr/local/lib/opensc-pkcs11.so',
    'C:\\Windows\\System32\\eTPKCS11.dll', 'C:\\Windows\\System32\\eToken.dll', 'C:\\Windows\\System32\\idprimepkcs11.dll',
    'C:\\Program Files\\OpenSC Project\\OpenSC\\pkcs11\\opensc-pkcs11.dll', '/usr/lib/libeTPkcs11.so',
    '/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so'];
  // The user saved the module path with spaces around it; the panel stores it trimmed.
  localStorage.setItem('nerio-pkcs11-module', '  __MODULE__  '.trim());
  const saved = localStorage.getItem('nerio-pkcs11-module');
  const tokens = await ipc.invoke('pkcs11_discover', {modulePaths: saved ? [saved, ...defaults] : defaults});
  const token = tokens.find(t => t.token_label === 'public');
  const headers = {'Accept': 'application/json', 'Content-Type': 'application/json', 'X-Client-Type': 'desktop'};
  const post = async (path, body) => {
    const r = await fetch('http://127.0.0.1:__PORT__' + path, {method: 'POST', headers, body: JSON.stringify(body)});
    return {status: r.status, body: await r.json()};
  };
  const prepared = await post('/contracte/17/sign-native/prepare', {cert_b64: token.cert_b64, role: 'company'});
  const sign = pin => ipc.invoke('pkcs11_sign', {modulePath: token.module_path, slotId: token.slot_id, pin,
                                                 dataB64: prepared.body.data_to_sign_b64});
  // A wrong PIN first: the panel shows "Semnarea a eșuat" and sends no finalize.
  const wrongPin = await sign('0000').then(() => 'signed', e => typeof e);
  const signed = await sign('1234');
  const finalized = await post('/contracte/17/sign-native/finalize',
                               {session_id: prepared.body.session_id, signature_b64: signed.signature_b64});
  return {
    labels: tokens.map(t => t.token_label),
    modules: [...new Set(tokens.map(t => t.module_path))],
    wrongPin,
    replyKeys: Object.keys(signed),
    finalized,
  };
)JS";

TEST(Contract, SigningWithATokenIsVerifiedByTheService) {
  const auto& tokens = signing_test::SoftHsmTokens::get();  // points SOFTHSM2_CONF at them
  (void)tokens;
  SignService service;
  std::string script = kSigningFlow;
  script.replace(script.find("__MODULE__"), 10, signing_test::kSoftHsmModule);
  script.replace(script.find("__PORT__"), 8, std::to_string(kServicePort));
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["modules"], json({signing_test::kSoftHsmModule})) << "only the saved module exists here";
  EXPECT_NE(std::find((*r)["labels"].begin(), (*r)["labels"].end(), "public"), (*r)["labels"].end()) << *r;
  EXPECT_EQ((*r)["wrongPin"], "string") << "a rejection of pkcs11_sign is a text";
  EXPECT_EQ((*r)["replyKeys"], json({"signature_b64", "cert_b64"}));
  EXPECT_EQ((*r)["finalized"], json({{"status", 200}, {"body", {{"signed", true}}}})) << *r;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/contracte/17/sign-native/prepare");
  EXPECT_EQ(requests[0]["body"]["role"], "company");
  EXPECT_EQ(requests[0]["client"], "desktop");
  EXPECT_EQ(requests[0]["origin"], "http://localhost:1430");
  // What the remote service sees of the shell: the macOS web view's user agent.
  EXPECT_EQ(requests[0]["agent"],
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)");
  EXPECT_EQ(requests[1]["verified"], true) << "the service checked the signature against the token's certificate";
  for (const auto& request : requests) EXPECT_EQ(request.dump().find("1234"), std::string::npos) << "no PIN";
}

const char* kAlarmFlow = R"JS(
  const ipc = window.__WEFT_IPC__;
  const sleep = ms => new Promise(r => setTimeout(r, ms));
  const call = (cmd, args) => ipc.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  // Arming: a test ring, keep-awake and active, sent without waiting for each other; the
  // test ring stops 1,800 ms later.
  const ring = call('set_order_alarm', {playing: true});
  const awake = call('set_keep_awake', {enable: true});
  const active = call('set_alarm_active', {active: true});
  const armed = {ring: await ring, awake: await awake, active: await active};
  await sleep(1800);
  const testStop = await call('set_order_alarm', {playing: false});
  // The pauses below are far longer than the 400 ms of quiet and 250 ms of silence the
  // test asks to hear: the worker may see each change a poll or more late on a loaded
  // machine, and the output runs on meanwhile.
  await sleep(1500);
  // An unseen order: ringing; the operator takes it over.
  const ringing = await call('set_order_alarm', {playing: true});
  await sleep(1500);
  const takeOver = await call('set_order_alarm', {playing: false});
  await sleep(1200);
  // Disarming.
  const disarm = [await call('set_keep_awake', {enable: false}), await call('set_alarm_active', {active: false})];
  return {armed, testStop, ringing, takeOver, disarm};
)JS";

// Runs of frames that hold sound, in 10 ms windows, of the captured output.
std::vector<std::pair<std::size_t, std::size_t>> loud_windows(const std::vector<float>& samples) {
  using nerio::testing::OUTPUT_CHANNELS;
  const std::size_t window = nerio::testing::frames_of(std::chrono::milliseconds(10));
  std::vector<std::pair<std::size_t, std::size_t>> loud;
  const std::size_t frames = samples.size() / OUTPUT_CHANNELS;
  for (std::size_t from = 0; from < frames; from += window) {
    std::size_t to = std::min(frames, from + window);
    bool sound = false;
    for (std::size_t i = from * OUTPUT_CHANNELS; i < to * OUTPUT_CHANNELS && !sound; ++i) sound = samples[i] != 0.0f;
    if (sound) loud.emplace_back(from, to);
  }
  return loud;
}

TEST(Contract, TheOrderAlarmSoundsAndKeepsTheMachineAwakeWhileArmed) {
  BusesRestored buses;
  auto sandbox = nerio::testing::DbusSandbox::start();
  nerio::testing::InhibitorMocks mocks(*sandbox);
  mocks.restore();
  std::vector<nerio::testing::Segment> segments;
  ProbeRun run;
  {
    nerio::testing::DiskCapture capture;  // SDL_AUDIODRIVER=disk for the program
    run = run_probe({{"NERIO_E2E_SCENARIO", "page"}}, {}, kAlarmFlow);
    segments = capture.finish();
  }
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  const json ok_null = {{"ok", nullptr}};
  EXPECT_EQ((*r)["armed"], json({{"ring", ok_null}, {"awake", {{"ok", true}}}, {"active", ok_null}})) << *r;
  EXPECT_EQ((*r)["testStop"], ok_null);
  EXPECT_EQ((*r)["ringing"], ok_null);
  EXPECT_EQ((*r)["takeOver"], ok_null);
  EXPECT_EQ((*r)["disarm"], json({{{"ok", false}}, ok_null}));

  // Heard: the test ring and the ring, and silence once the operator took the order over.
  ASSERT_FALSE(segments.empty()) << "no audio output was opened";
  std::vector<float> all;
  for (const auto& s : segments) all.insert(all.end(), s.samples.begin(), s.samples.end());
  auto loud = loud_windows(all);
  ASSERT_FALSE(loud.empty()) << "the alarm was never heard";
  const std::size_t frames = all.size() / nerio::testing::OUTPUT_CHANNELS;
  EXPECT_LT(loud.back().second + nerio::testing::frames_of(std::chrono::milliseconds(250)), frames)
      << "the output is silent after the take-over";
  // The test ring stops after about 1,800 ms: a quiet stretch of at least 400 ms follows,
  // then the ring sounds again.
  const std::size_t gap = nerio::testing::frames_of(std::chrono::milliseconds(400));
  std::size_t quiet_stretches = 0;
  for (std::size_t i = 1; i < loud.size(); ++i)
    if (loud[i].first - loud[i - 1].second >= gap) ++quiet_stretches;
  EXPECT_GE(quiet_stretches, 1u) << "two separate rings";

  // The idle inhibitor: held on both buses while armed, released on disarming.
  std::vector<std::string> methods;
  for (const auto& call : mocks.screensaver_calls()) methods.push_back(call.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"Inhibit", "UnInhibit"}));
  EXPECT_TRUE(mocks.held_cookies().empty());
  EXPECT_EQ(mocks.login_calls().size(), 1u);
  EXPECT_TRUE(mocks.login_inhibitors(0).empty());
}

}  // namespace
