/*
 * Searches the session for certificate objects and returns the value and label of the first one
 * whose value is present and non-empty, with the label converted lossily to UTF-8.
 */
#include "desktop/src/signing/first_cert.h"

#include <array>

#include "desktop/src/signing/attribute_read.h"
#include "desktop/src/signing/label_text.h"
#include "desktop/src/signing/object_search.h"

namespace nerio {

std::optional<FirstCert> read_first_cert(const Session& session) {
  CK_OBJECT_CLASS certificate_class = CKO_CERTIFICATE;
  std::array<CK_ATTRIBUTE, 1> search_template = {{{CKA_CLASS, &certificate_class, sizeof certificate_class}}};
  const auto handles = find_objects(session, search_template);
  if (!handles) return std::nullopt;

  constexpr std::array<CK_ATTRIBUTE_TYPE, 2> kWanted = {CKA_VALUE, CKA_LABEL};
  for (const CK_OBJECT_HANDLE handle : *handles) {
    auto attributes = read_attributes(session, handle, kWanted);
    // A failed attribute read ends the whole search with nothing, while a left-out or empty value
    // only skips that certificate.
    if (!attributes) return std::nullopt;
    auto& value = (*attributes)[0];
    if (!value || value->empty()) continue;
    const auto& label = (*attributes)[1];
    return FirstCert{std::move(*value), label ? utf8_lossy(*label) : std::string()};
  }
  return std::nullopt;
}

}  // namespace nerio
