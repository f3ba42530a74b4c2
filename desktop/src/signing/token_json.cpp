/*
 * Builds the JSON replies of the token commands: one object per token, an array of those objects
 * in the input order, and the reply to a signature.
 */
#include "desktop/src/signing/token_json.h"

namespace nerio {

nlohmann::ordered_json to_json(const TokenInfo& token) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["module_path"] = token.module_path;
  object["slot_id"] = token.slot_id;  // stored as number_unsigned: all 64 bits
  object["token_label"] = token.token_label;
  object["cert_b64"] = token.cert_b64;
  object["cert_label"] = token.cert_label;
  return object;
}

nlohmann::ordered_json to_json(const std::vector<TokenInfo>& tokens) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const TokenInfo& token : tokens) array.push_back(to_json(token));
  return array;
}

nlohmann::ordered_json to_json(const SignResult& result) {
  // Both keys are written even when a value is empty, so this reply always has the same shape.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["signature_b64"] = result.signature_b64;
  object["cert_b64"] = result.cert_b64;
  return object;
}

}  // namespace nerio
