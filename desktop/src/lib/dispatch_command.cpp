/*
 * Routes the program's five commands by name to handlers that decode arguments with CommandArgs
 * and answer through the call's reply. A decoding failure rejects the call with the reader's text
 * and ends the handler. A handler's std::expected outcome either resolves with JSON or rejects
 * with its error text. The alarm handlers fetch the shared AlarmState from the application's
 * managed state.
 */
#include "desktop/src/lib/dispatch_command.h"

#include <stdexcept>

#include "desktop/src/lib/command_args.h"
#include "desktop/src/power/keep_awake.h"
#include "desktop/src/signing/signing.h"
#include "desktop/src/signing/token_json.h"
#include "desktop/src/sound/alarm_state.h"
#include "shell/util/secret_string.h"

namespace nerio {
namespace {

using shell::Json;

// Sends a handler's outcome: the value as the call's JSON result, or the error text
// unchanged as its rejection reason.
template <typename T, typename ToJson>
void reply_with(shell::CommandCall& call, std::expected<T, std::string> outcome, ToJson to_json_value) {
  if (outcome) call.reply.resolve(to_json_value(*outcome));
  else call.reply.reject(Json(outcome.error()));
}

void reply_with(shell::CommandCall& call, std::expected<void, std::string> outcome) {
  if (outcome) call.reply.resolve(Json(nullptr));
  else call.reply.reject(Json(outcome.error()));
}

// Declares var in the handler's scope; on failure it rejects and returns from the handler, so it
// needs a variable named call in scope.
#define DECODE(var, expr)                   \
  auto var = (expr);                        \
  if (!var) {                               \
    call.reply.reject(Json(var.error()));   \
    return;                                 \
  }

void discover(shell::CommandCall& call, const CommandArgs& args) {
  DECODE(module_paths, args.strings("modulePaths"));
  reply_with(call, pkcs11_discover(*module_paths), [](const auto& tokens) { return to_json(tokens); });
}

void sign(shell::CommandCall& call, const CommandArgs& args) {
  DECODE(module_path, args.string("modulePath"));
  DECODE(slot_id, args.u64("slotId"));
  // The PIN is read as a secret with the call's payload passed in, then moved into pkcs11_sign.
  DECODE(pin, args.take_secret("pin", call.payload));
  DECODE(data_b64, args.string("dataB64"));
  reply_with(call, pkcs11_sign(*module_path, *slot_id, std::move(*pin), *data_b64),
             [](const SignResult& result) { return to_json(result); });
}

// The application's one alarm state; start-up registers it before any call can arrive.
std::shared_ptr<AlarmState> alarm_state(const shell::AppHandle& app) {
  auto state = app.state<AlarmState>();
  // Thrown only if start-up skipped registering AlarmState; no reply has been sent at that point.
  if (!state) throw std::logic_error("the alarm state is not registered");
  return state;
}

void order_alarm(shell::CommandCall& call, const CommandArgs& args, const shell::AppHandle& app) {
  // The state is fetched before decoding, so a missing registration throws even for a malformed
  // call.
  auto state = alarm_state(app);
  DECODE(playing, args.boolean("playing"));
  reply_with(call, set_order_alarm(*state, *playing));
}

void alarm_active(shell::CommandCall& call, const CommandArgs& args, const shell::AppHandle& app) {
  auto state = alarm_state(app);
  DECODE(active, args.boolean("active"));
  reply_with(call, set_alarm_active(*state, *active));
}

void keep_awake(shell::CommandCall& call, const CommandArgs& args) {
  DECODE(enable, args.boolean("enable"));
  // The reply is the boolean set_keep_awake returns, not the requested value.
  reply_with(call, set_keep_awake(*enable), [](bool held) { return Json(held); });
}

}  // namespace

bool dispatch_command(shell::CommandCall& call, const shell::AppHandle& app) {
  CommandArgs args(call.name, call.payload);
  // Handlers report their own failures through the reply, so true means only that the name was
  // recognised.
  if (call.name == "pkcs11_discover") discover(call, args);
  else if (call.name == "pkcs11_sign") sign(call, args);
  else if (call.name == "set_order_alarm") order_alarm(call, args, app);
  else if (call.name == "set_alarm_active") alarm_active(call, args, app);
  else if (call.name == "set_keep_awake") keep_awake(call, args);
  else return false;
  return true;
}

}  // namespace nerio
