// Authenticode signatures of program files, checked with wintrust.dll, loaded at run
// time from the system directory (a missing DLL or function is raised). Revocation is
// not checked and nothing is shown to the user.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform::fs {
class File;
}  // namespace platform::fs

namespace platform::signature {

// Verifies the signature of the open file, read through its handle, and gives the
// subject name of the certificate that signed it, as encoded in the certificate.
// Errors read "signature of <path>: <reason>".
Error SignerSubject(const fs::File& file, std::string& subject);

// Succeeds when the open file and the running program's own file both carry a valid
// signature and their signers have the same subject name. The running program's
// signer is worked out once per process, at the first call.
Error VerifySamePublisher(const fs::File& file);

}  // namespace platform::signature
