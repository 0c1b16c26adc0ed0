// The per-user credential store: QtKeychain over the Secret Service. Each
// configuration's FTP password is one entry of the service "Paperlark", keyed
// by the configuration's name.
#pragma once

#include <string>

#include "USettings.h"

namespace forms {

inline constexpr const char* CredentialService = "Paperlark";

class TKeychainStore : public ICredentialStore {
public:
    bool Get(const std::string& ConfigName, std::string& Password) override;
    // Raises vcl::Exception with the store's own text when it refuses.
    void Set(const std::string& ConfigName, const std::string& Password) override;
    // Best effort: no entry, or no store at all, is not an error.
    void Remove(const std::string& ConfigName) override;
};

}  // namespace forms
