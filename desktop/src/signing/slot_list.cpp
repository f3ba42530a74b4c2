#include "desktop/src/signing/slot_list.h"

#include "desktop/src/signing/pkcs11_call.h"

namespace nerio {
namespace {

// Bounds against modules that break the standard: without them a module could
// keep the call looping or make it allocate without end.
constexpr int kMaxListAttempts = 16;
constexpr CK_ULONG kMaxSlots = 4096;

std::string implausible_count(CK_ULONG count) {
  return "C_GetSlotList: implausible slot count " + std::to_string(count);
}

}  // namespace

std::expected<std::vector<CK_SLOT_ID>, std::string> token_slots(const TokenModule& module) {
  const CK_FUNCTION_LIST& functions = module.functions();
  CK_ULONG count = 0;
  if (const auto query = NERIO_P11_CALL(functions, C_GetSlotList, CK_TRUE, nullptr, &count); !query.ok()) {
    return std::unexpected(query.cause());
  }

  std::vector<CK_SLOT_ID> slots;
  for (int attempt = 0; attempt < kMaxListAttempts; ++attempt) {
    if (count > kMaxSlots) return std::unexpected(implausible_count(count));
    // At least one element, so the module always gets a real list: a null
    // pointer would turn the call back into a count query.
    slots.assign(count == 0 ? 1 : count, 0);
    const CK_ULONG room = count;
    const auto listed = NERIO_P11_CALL(functions, C_GetSlotList, CK_TRUE, slots.data(), &count);
    if (listed.rv == CKR_BUFFER_TOO_SMALL && !listed.missing) continue;  // a token arrived: count is the new size
    if (!listed.ok()) return std::unexpected(listed.cause());
    if (count > room) {
      return std::unexpected("C_GetSlotList: reported " + std::to_string(count) + " slots for room of " +
                             std::to_string(room));
    }
    slots.resize(count);
    return slots;
  }
  return std::unexpected("C_GetSlotList: the slot count kept changing");
}

}  // namespace nerio
