/*
 * Collects every object handle that matches a template on an open session, pulling them from the
 * module ten at a time until a call reports none. The search runs C_FindObjectsInit, then repeated
 * C_FindObjects, then C_FindObjectsFinal. The handles are handed back only after that final call
 * succeeds, so a caller never uses a handle while the search is still active.
 */
#include "desktop/src/signing/object_search.h"

#include <array>

#include "desktop/src/signing/pkcs11_call.h"

namespace nerio {
namespace {

constexpr CK_ULONG kHandlesPerCall = 10;
// A module that never stops returning handles must not exhaust memory.
constexpr std::size_t kMaxHandles = 100000;

}  // namespace

std::expected<std::vector<CK_OBJECT_HANDLE>, std::string> find_objects(const Session& session,
                                                                       std::span<CK_ATTRIBUTE> search_template) {
  const CK_FUNCTION_LIST& functions = session.functions();
  if (const auto init = NERIO_P11_CALL(functions, C_FindObjectsInit, session.handle(), search_template.data(),
                                       search_template.size());
      !init.ok()) {
    return std::unexpected(init.cause());
  }

  std::vector<CK_OBJECT_HANDLE> handles;
  for (;;) {
    std::array<CK_OBJECT_HANDLE, kHandlesPerCall> batch{};
    CK_ULONG found = 0;
    const auto next = NERIO_P11_CALL(functions, C_FindObjects, session.handle(), batch.data(), batch.size(), &found);
    if (!next.ok()) return std::unexpected(next.cause());
    // A count larger than the batch would make the insert below read past the end of the array.
    if (found > batch.size()) {
      return std::unexpected("C_FindObjects: reported " + std::to_string(found) + " handles for room of " +
                             std::to_string(batch.size()));
    }
    if (found == 0) break;
    // Checked before appending, so the cap holds exactly: with 99995 handles held, a full batch of
    // 10 fails the search.
    if (handles.size() + found > kMaxHandles) {
      return std::unexpected("C_FindObjects: more than " + std::to_string(kMaxHandles) + " objects");
    }
    handles.insert(handles.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(found));
  }

  if (const auto final = NERIO_P11_CALL(functions, C_FindObjectsFinal, session.handle()); !final.ok()) {
    return std::unexpected(final.cause());
  }
  return handles;
}

}  // namespace nerio
