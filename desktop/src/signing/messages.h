#pragma once
// The fixed texts of the token commands' errors, shown to the user as they
// are. Most are a prefix followed by the cause from the layer below.

#include <string_view>

namespace nerio {

// Followed by " ({path}): {cause}".
inline constexpr std::string_view kModuleInaccessible = "Modul PKCS#11 inaccesibil";
inline constexpr std::string_view kInitFailed = "Init PKCS#11 eşuat";

inline constexpr std::string_view kInvalidData = "Date de semnat invalide: ";
inline constexpr std::string_view kSlotListFailed = "Listare sloturi eşuată: ";
inline constexpr std::string_view kTokenGone = "Tokenul selectat nu mai e disponibil.";
inline constexpr std::string_view kOpenSessionFailed = "Deschidere sesiune eşuată: ";
inline constexpr std::string_view kLoginFailed = "PIN incorect sau login eşuat: ";
inline constexpr std::string_view kKeySearchFailed = "Căutare cheie privată eşuată: ";
inline constexpr std::string_view kNoSigningKey = "Nicio cheie privată semnatară pe token.";
inline constexpr std::string_view kSignFailed = "Semnare eşuată: ";

}  // namespace nerio
