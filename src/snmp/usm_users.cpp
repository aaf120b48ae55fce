/*
 * Holds the user list as an immutable vector behind an atomic shared pointer, and turns protocol
 * names and option text into checked user entries. Readers take a snapshot through Get or Find
 * while Set swaps in a new vector, so neither side changes a list the other is reading.
 * ParseUserOption splits its value at colons, looks the protocols up through one shared template
 * and passes the result to UserProblem. ListProblem applies that same check to a list and adds the
 * test for repeated names. Set does not check what it is given, so a caller that needs a valid
 * list must call ListProblem first.
 */
#include "snmp/usm_users.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace snmp {
namespace {

constexpr std::size_t kLongestUserName = 32;  // SnmpAdminString (SIZE(1..32))
constexpr std::size_t kShortestPassword = 8;  // RFC 3414 11.2, and what agents enforce

// The four-iterator std::equal makes names of different length unequal instead of reading past the
// shorter one. The casts matter because std::tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string WithoutHyphen(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c != '-') plain += c;
  }
  return plain;
}

// The protocol whose shown name, or that name without its hyphen, or `alias`, is `name`.
template <typename Mode>
std::optional<Mode> ModeFromName(std::string_view name, const std::vector<Mode>& modes,
                                 std::string_view (*shown)(Mode), std::string_view alias,
                                 Mode alias_mode) {
  if (SameName(name, alias)) return alias_mode;
  // Only the shown name loses its hyphen, not the typed one: "sha256" and "SHA-256" both match,
  // "SH-A256" does not. A mode absent from `modes` cannot be found by its name.
  for (const Mode mode : modes) {
    if (SameName(name, shown(mode)) || SameName(name, WithoutHyphen(shown(mode)))) return mode;
  }
  return std::nullopt;
}

template <typename Mode>
std::string NameList(const std::vector<Mode>& modes, std::string_view (*shown)(Mode)) {
  std::string list;
  // The separator is empty while the list is, so it stands only between names: "DES, AES-128".
  for (const Mode mode : modes) list.append(list.empty() ? "" : ", ").append(shown(mode));
  return list;
}

std::string Quoted(std::string_view name) { return "user \"" + std::string(name) + "\""; }

}  // namespace

// Starts with an empty vector, not a null pointer, because Find dereferences the snapshot without
// a check.
UsmUserList::UsmUserList() : users_(std::make_shared<const std::vector<UsmUser>>()) {}

UsmUserSnapshot UsmUserList::Get() const { return users_.load(); }

std::optional<UsmUser> UsmUserList::Find(std::string_view name) const {
  // The local snapshot keeps the vector alive for the whole loop even if Set replaces it
  // meanwhile. The user is returned as a copy, so it stays valid after the snapshot is gone. Names
  // are compared exactly, letter case included.
  const UsmUserSnapshot users = Get();
  for (const UsmUser& user : *users) {
    if (user.Name == name) return user;
  }
  return std::nullopt;
}

void UsmUserList::Set(std::vector<UsmUser> users) {
  // The new vector is complete before the pointer is swapped, so a reader gets the old list or the
  // new one, never a mixture. The old one is freed when its last snapshot goes.
  users_.store(std::make_shared<const std::vector<UsmUser>>(std::move(users)));
}

UsmUserList& SnmpV3Users() {
  // Built on the first call; the language makes that initialization happen once even when threads
  // race to it.
  static UsmUserList users;
  return users;
}

std::string_view AuthName(AuthModes mode) {
  switch (mode) {
    case AuthModes::AuthMD5:
      return "MD5";
    case AuthModes::AuthSHA1:
      return "SHA-1";
    case AuthModes::AuthSHA224:
      return "SHA-224";
    case AuthModes::AuthSHA256:
      return "SHA-256";
    case AuthModes::AuthSHA384:
      return "SHA-384";
    case AuthModes::AuthSHA512:
      return "SHA-512";
  }
  // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new mode has no name here.
  return "?";
}

std::string_view PrivName(PrivModes mode) {
  switch (mode) {
    case PrivModes::PrivDES:
      return "DES";
    // Named although it is not offered, so that UserProblem can say which protocol it refuses.
    case PrivModes::Priv3DES:
      return "3DES";
    case PrivModes::PrivAES:
      return "AES-128";
    case PrivModes::PrivAES192:
      return "AES-192";
    case PrivModes::PrivAES256:
      return "AES-256";
  }
  return "?";
}

const std::vector<AuthModes>& OfferedAuthModes() {
  static const std::vector<AuthModes> modes{AuthModes::AuthMD5,    AuthModes::AuthSHA1,
                                            AuthModes::AuthSHA224, AuthModes::AuthSHA256,
                                            AuthModes::AuthSHA384, AuthModes::AuthSHA512};
  return modes;
}

const std::vector<PrivModes>& OfferedPrivModes() {
  // This list decides both what PrivFromName accepts and what UserProblem lets through; Priv3DES
  // is not in it.
  static const std::vector<PrivModes> modes{PrivModes::PrivDES, PrivModes::PrivAES,
                                            PrivModes::PrivAES192, PrivModes::PrivAES256};
  return modes;
}

std::optional<AuthModes> AuthFromName(std::string_view name) {
  return ModeFromName(name, OfferedAuthModes(), &AuthName, "SHA", AuthModes::AuthSHA1);
}

std::optional<PrivModes> PrivFromName(std::string_view name) {
  return ModeFromName(name, OfferedPrivModes(), &PrivName, "AES", PrivModes::PrivAES);
}

// Returns the first problem met. The name comes first because the later messages quote it. A
// password whose protocol is not set is not looked at.
std::string UserProblem(const UsmUser& user) {
  if (user.Name.empty()) return "a user name is missing";
  // The size is in bytes, so a name of 17 two-byte UTF-8 letters has 34 octets and is refused.
  if (user.Name.size() > kLongestUserName) {
    return Quoted(user.Name) + ": a user name has at most 32 octets";
  }
  // RFC 3414's password-to-key takes at least 8 characters, and the usual agents refuse
  // shorter ones: a user that could never be agreed on is said at once.
  const auto password_problem = [&user](const char* which, const std::string& password) {
    if (password.empty()) return Quoted(user.Name) + ": the " + which + " password is empty";
    if (password.size() < kShortestPassword) {
      return Quoted(user.Name) + ": the " + which + " password has fewer than " +
             std::to_string(kShortestPassword) + " characters (SNMPv3 needs at least " +
             std::to_string(kShortestPassword) + ")";
    }
    return std::string();
  };
  if (user.Auth) {
    if (std::string problem = password_problem("authentication", user.AuthPassword); !problem.empty()) {
      return problem;
    }
  }
  if (user.Priv && !user.Auth) return Quoted(user.Name) + ": privacy needs authentication";
  if (user.Priv) {
    if (std::string problem = password_problem("privacy", user.PrivPassword); !problem.empty()) {
      return problem;
    }
  }
  // Entries from ParseUserOption have an offered mode already; this catches users built in other
  // ways.
  if (user.Priv && std::find(OfferedPrivModes().begin(), OfferedPrivModes().end(), *user.Priv) ==
                       OfferedPrivModes().end()) {
    return Quoted(user.Name) + ": " + std::string(PrivName(*user.Priv)) + " is not supported";
  }
  return {};
}

std::string ListProblem(const std::vector<UsmUser>& users) {
  std::set<std::string> names;
  for (const UsmUser& user : users) {
    // Both checks run user by user, so a name repeated in second place is reported before a bad
    // entry in third.
    if (std::string problem = UserProblem(user); !problem.empty()) return problem;
    if (!names.insert(user.Name).second) return Quoted(user.Name) + " is given twice";
  }
  return {};
}

std::optional<UsmUser> ParseUserOption(std::string_view value, std::string& problem) {
  // Takes the text up to the next colon off `rest`; false when there is no colon.
  auto take_field = [](std::string_view& rest, std::string_view& field) {
    const std::size_t colon = rest.find(':');
    // Without a colon, `colon` is npos and the field takes all that is left, so the field is
    // filled even when the result is false.
    field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return colon != std::string_view::npos;
  };
  UsmUser user;
  std::string_view rest = value;
  std::string_view field;
  // "ann" alone gives a user without authentication, while "ann:" has a colon and so fails below
  // for want of a password.
  const bool more = take_field(rest, field);
  user.Name = std::string(field);
  if (more) {
    std::string_view auth;
    std::string_view auth_password;
    if (!take_field(rest, auth)) {
      problem = Quoted(user.Name) +
                ": an authentication protocol needs a password "
                "(NAME:AUTH:AUTHPASS)";
      return std::nullopt;
    }
    // The password ends at the next colon, so an authentication password cannot contain one: in
    // "ann:SHA:pass:word" the password is "pass" and "word" is taken for a privacy protocol.
    const bool has_privacy = take_field(rest, auth_password);
    // The protocol's text is not repeated: a value written in the wrong order may put a
    // password there.
    user.Auth = AuthFromName(auth);
    if (!user.Auth) {
      problem = Quoted(user.Name) + ": unknown authentication protocol (one of " +
                NameList(OfferedAuthModes(), &AuthName) + ")";
      return std::nullopt;
    }
    user.AuthPassword = std::string(auth_password);
    if (has_privacy) {
      std::string_view priv;
      if (!take_field(rest, priv)) {
        problem = Quoted(user.Name) +
                  ": a privacy protocol needs a password "
                  "(NAME:AUTH:AUTHPASS:PRIV:PRIVPASS)";
        return std::nullopt;
      }
      user.Priv = PrivFromName(priv);
      if (!user.Priv) {
        problem = Quoted(user.Name) + ": unknown privacy protocol (one of " +
                  NameList(OfferedPrivModes(), &PrivName) + ")";
        return std::nullopt;
      }
      // What is left is not split again: after "ann:SHA:password:AES:", the text "ab:cd:efg" is
      // the whole password.
      user.PrivPassword = std::string(rest);
    }
  }
  // Lengths and empty fields are judged only here. The assignment also clears `problem` on
  // success.
  problem = UserProblem(user);
  if (!problem.empty()) return std::nullopt;
  return user;
}

}  // namespace snmp
