/*
 * Keeps the settings that threads share: the texts sit in SharedText, where Set swaps in a new
 * immutable string and Get copies the current one out. ResetSettings stores them one by one, so a
 * worker reading meanwhile may see some reset and others not yet.
 */
#include "komumikacna/settings.h"

#include "komumikacna/workers/ui_channel.h"

namespace komumikacna {

const Credentials& DefaultCredentials() {
  static const Credentials credentials{"admin", "tupol"};
  return credentials;
}

const std::string& DefaultReadCommunity() {
  static const std::string community = "quorin";
  return community;
}

const std::string& DefaultWriteCommunity() {
  static const std::string community = "tesmald";
  return community;
}

namespace {
constexpr const char* kBroadcastPreset = "255.255.255.255";
constexpr const char* kPostResponsePreset = "set FIN\r\n";
}  // namespace

SharedText::SharedText(std::string initial)
    : value_(std::make_shared<const std::string>(std::move(initial))) {}

std::string SharedText::Get() const { return *value_.load(); }

void SharedText::Set(std::string value) {
  // Publishes a new string instead of editing the old one: a Get in progress holds the one it
  // loaded until its copy is made.
  value_.store(std::make_shared<const std::string>(std::move(value)));
}

SharedText BroadcastAddress{kBroadcastPreset};
SharedText PostResponse{kPostResponsePreset};

void ResetSettings() {
  BroadcastAddress.Set(kBroadcastPreset);
  PostResponse.Set(kPostResponsePreset);
  BindAllLocal = true;
  HexDumpBrackets = true;
  AnswerInforms = false;
  DebugLog = false;
}

}  // namespace komumikacna
