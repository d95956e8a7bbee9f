// Authenticode signatures of program files, checked with wintrust.dll, loaded at run
// time from the system directory (a missing DLL or function is raised). Revocation is
// not checked and nothing is shown to the user.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform::signature {

// Verifies the signature of the file at path and gives the subject name of the
// certificate that signed it, as encoded in the certificate. Errors read
// "signature of <path>: <reason>".
Error SignerSubject(const std::string& path, std::string& subject);

// Succeeds when the file at path and the running program's own file both carry a
// valid signature and their signers have the same subject name.
Error VerifySamePublisher(const std::string& path);

}  // namespace platform::signature
