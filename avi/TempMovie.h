// The temporary movie's file: created exclusively, readable by its owner
// only, under a name no other process or recording can take over.
#pragma once

#include <string>

namespace vistrel {

// Creates "<folder>.tempavi<unique>.avi" and returns its path; empty when
// the file cannot be created.
std::string CreateTempMovie(const std::string& folder);

} // namespace vistrel
