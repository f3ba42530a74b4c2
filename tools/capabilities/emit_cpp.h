#pragma once
// Writes resolved tables as C++ constant data for shell::acl::CapabilitySet.

#include <string>

#include "tools/capabilities/capability_file.h"

namespace capabilities {

struct EmitNames {
  std::string header;       // file name of the header, as the source includes it
  std::string ns;           // namespace of the accessor, e.g. "nerio::acl"
  std::string function;     // accessor name, e.g. "capabilities"
  std::string source_file;  // the capability file, named in the banner
};

std::string emit_header(const EmitNames& names);
std::string emit_source(const ResolvedTables& tables, const EmitNames& names);

}  // namespace capabilities
