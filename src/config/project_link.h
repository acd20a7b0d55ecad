#pragma once
// The project link: .brixvale/project.json in a folder, naming the company
// the folder belongs to. `init` writes it; a repository clone carries it.
#include <optional>
#include <string>

#include "util/result.h"

namespace config {

struct ProjectLink {
  std::string handle;
  std::string companyID;
  std::string env;
};

std::string projectLinkPath(const std::string& dir);
/// A missing file gives no link and no error.
util::Result<std::optional<ProjectLink>> readProjectLink(const std::string& dir);
util::Status writeProjectLink(const std::string& dir, const ProjectLink& link);
/// Refuses to link the folder to `companyID` when it is linked to another.
util::Status guardExistingLink(const std::string& dir, const std::string& companyID);

}  // namespace config
