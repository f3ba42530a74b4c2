// The program's own five commands for TypeScript: their arguments (camel-case keys) and
// replies (snake-case keys). Merges into WeftCommandMap of shell/js/weft.d.ts, so that
// __WEFT_IPC__.invoke('pkcs11_sign', ...) checks its arguments and types its reply.

/** One token found by pkcs11_discover. */
interface TokenInfo {
  module_path: string;
  /** The slot's id, an unsigned 64-bit number: ids above 2^53 lose precision in JavaScript. */
  slot_id: number;
  token_label: string;
  /** Standard Base64 of the token's first certificate (DER); empty when none could be read. */
  cert_b64: string;
  cert_label: string;
}

/** The reply of pkcs11_sign. */
interface SignResult {
  /** Standard Base64 of the signature. */
  signature_b64: string;
  /** Standard Base64 of the certificate (DER) whose key signed. */
  cert_b64: string;
}

interface WeftCommandMap {
  /** The tokens behind the modules, in order; paths that name no module are skipped. Rejected with a Romanian text. */
  pkcs11_discover: { args: { modulePaths: string[] }; reply: TokenInfo[] };
  /** Signs the data with the token's key after one login with the PIN. Rejected with a Romanian text. */
  pkcs11_sign: { args: { modulePath: string; slotId: number; pin: string; dataB64: string }; reply: SignResult };
  /** Starts (true) or stops (false) the order alarm's sound. */
  set_order_alarm: { args: { playing: boolean }; reply: null };
  /** Arms (true) or disarms (false) the order alarm. */
  set_alarm_active: { args: { active: boolean }; reply: null };
  /** Keeps the display and the system awake (true), or lets them sleep (false); the reply is the state now held. */
  set_keep_awake: { args: { enable: boolean }; reply: boolean };
}
