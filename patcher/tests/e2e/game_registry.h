// The game's keys under HKEY_CURRENT_USER in the Wine prefix that the test
// and the patcher share: set up before a run, read back after it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tl2::patcher::e2e {

// The key whose existence shows that the game is installed.
inline const std::string pathsKey = "Software\\Kalvex\\TL2Addon\\Paths";
// The key with path.install, lang and Version, where a patch writes its values.
inline const std::string installationKey = "Software\\Kalvex\\TL2Addon";

// Removes key with everything under it; nothing when it is missing.
void removeGameKey(const std::string& key);

// Creates key (and the keys above it) when missing.
void createGameKey(const std::string& key);

// Writes text as a string value of key, creating the key when missing.
void setGameValue(const std::string& key, const std::string& name, const std::string& text);

// Every value of the installation key as text by name ("" is the default
// value); empty when the key is missing.
std::map<std::string, std::string> gameValues();

}  // namespace tl2::patcher::e2e
