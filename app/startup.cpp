/*
 * Normalises the command line into a folder prefix.
 */
#include "app/startup.h"

namespace lumora::app {

std::string CleanFolder(std::string folder) {
  if (!folder.empty() && folder.back() == '"') folder.pop_back();
  if (!folder.empty() && folder.front() == '"') folder.erase(0, 1);
  // Empty text, or a lone quote, becomes "/".
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace lumora::app
