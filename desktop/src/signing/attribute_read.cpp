#include "desktop/src/signing/attribute_read.h"

#include "desktop/src/signing/pkcs11_call.h"

namespace nerio {
namespace {

// Certificates and labels are a few kilobytes; a larger length is a broken
// module, and trusting it could exhaust memory.
constexpr CK_ULONG kMaxAttributeLength = 16 * 1024 * 1024;

bool left_out(const CallOutcome& query, CK_ULONG length) {
  if (query.missing) return false;
  if (query.rv == CKR_ATTRIBUTE_SENSITIVE || query.rv == CKR_ATTRIBUTE_TYPE_INVALID) return true;
  return query.rv == CKR_OK && length == CK_UNAVAILABLE_INFORMATION;
}

}  // namespace

std::expected<AttributeValues, std::string> read_attributes(const Session& session, CK_OBJECT_HANDLE object,
                                                            std::span<const CK_ATTRIBUTE_TYPE> types) {
  const CK_FUNCTION_LIST& functions = session.functions();

  // Pass 1: the length of each attribute, asked alone.
  std::vector<std::optional<CK_ULONG>> lengths;
  for (const CK_ATTRIBUTE_TYPE type : types) {
    CK_ATTRIBUTE query{type, nullptr, 0};
    const auto asked = NERIO_P11_CALL(functions, C_GetAttributeValue, session.handle(), object, &query, 1);
    if (left_out(asked, query.ulValueLen)) {
      lengths.emplace_back();
      continue;
    }
    if (!asked.ok()) return std::unexpected(asked.cause());
    if (query.ulValueLen > kMaxAttributeLength) {
      return std::unexpected("C_GetAttributeValue: implausible attribute length " + std::to_string(query.ulValueLen));
    }
    lengths.emplace_back(query.ulValueLen);
  }

  // Pass 2: every attribute not left out, together.
  AttributeValues values(types.size());
  std::vector<CK_ATTRIBUTE> wanted;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (!lengths[i]) continue;
    // One spare byte keeps the pointer real for an empty value: a null pointer
    // would ask for the length again.
    values[i].emplace(*lengths[i] + 1);
    wanted.push_back({types[i], values[i]->data(), *lengths[i]});
    positions.push_back(i);
  }
  if (wanted.empty()) return values;

  const auto read =
      NERIO_P11_CALL(functions, C_GetAttributeValue, session.handle(), object, wanted.data(), wanted.size());
  if (!read.ok()) return std::unexpected(read.cause());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const CK_ULONG room = *lengths[positions[k]];
    if (wanted[k].ulValueLen > room) {
      return std::unexpected("C_GetAttributeValue: reported " + std::to_string(wanted[k].ulValueLen) +
                             " bytes for room of " + std::to_string(room));
    }
    values[positions[k]]->resize(wanted[k].ulValueLen);
  }
  return values;
}

}  // namespace nerio
