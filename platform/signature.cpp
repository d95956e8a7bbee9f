#include "platform/signature.h"

#include "platform/fs.h"
#include "platform/strings.h"
#include "platform/system_dll.h"
#include "platform/win.h"

#include <wintrust.h>
#include <softpub.h>

namespace platform::signature {
namespace {

// The functions we use; the types come from <wintrust.h>, the addresses from the
// loaded DLL (nothing links against wintrust.lib).
struct WinTrustApi {
  decltype(&::WinVerifyTrust) VerifyTrust;
  decltype(&::WTHelperProvDataFromStateData) ProvDataFromStateData;
  decltype(&::WTHelperGetProvSignerFromChain) GetProvSignerFromChain;
};

const WinTrustApi& WinTrust() {
  static const WinTrustApi api = [] {
    HMODULE module = LoadSystemDll(L"wintrust.dll");
    return WinTrustApi{
        SystemDllFunction<decltype(&::WinVerifyTrust)>(module, "WinVerifyTrust"),
        SystemDllFunction<decltype(&::WTHelperProvDataFromStateData)>(
            module, "WTHelperProvDataFromStateData"),
        SystemDllFunction<decltype(&::WTHelperGetProvSignerFromChain)>(
            module, "WTHelperGetProvSignerFromChain"),
    };
  }();
  return api;
}

// Our texts for the results met most; Wine's system has none for several of them.
std::string TrustMessage(LONG status) {
  switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE: return "the file carries no signature";
    case TRUST_E_BAD_DIGEST: return "the file's contents do not match its signature";
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return "the file is of no form that can be signed";
    case TRUST_E_SUBJECT_NOT_TRUSTED: return "the signature is not trusted";
    case TRUST_E_EXPLICIT_DISTRUST: return "the signer is explicitly distrusted";
    case TRUST_E_NO_SIGNER_CERT: return "the signer's certificate is missing";
    case TRUST_E_CERT_SIGNATURE: return "a certificate's signature does not verify";
    case CERT_E_UNTRUSTEDROOT: return "the signer's certificate chains to an untrusted root";
    case CERT_E_CHAINING: return "the signer's certificate chain cannot be built";
    case CERT_E_EXPIRED: return "a certificate of the signature has expired";
    case CERT_E_WRONG_USAGE: return "the signer's certificate is not for code signing";
    default: return SystemMessage(static_cast<DWORD>(status));
  }
}

// The signer certificate's subject from a verification's state; false when the
// provider recorded no signer certificate.
bool ReadSignerSubject(const WinTrustApi& api, HANDLE state, std::string& subject) {
  CRYPT_PROVIDER_DATA* provider = api.ProvDataFromStateData(state);
  if (provider == nullptr) return false;
  CRYPT_PROVIDER_SGNR* signer = api.GetProvSignerFromChain(provider, 0, FALSE, 0);
  // The chain starts with the signer's own certificate.
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain[0].pCert == nullptr) {
    return false;
  }
  const CERT_NAME_BLOB& name = signer->pasCertChain[0].pCert->pCertInfo->Subject;
  subject.assign(reinterpret_cast<const char*>(name.pbData), name.cbData);
  return true;
}

// Verifies the signature of the file named `path`, read through `handle` when one is
// given, and gives its signer's subject name.
Error Verify(const std::string& path, HANDLE handle, std::string& subject) {
  const WinTrustApi& api = WinTrust();
  const std::wstring wide = Widen(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = wide.c_str();
  file.hFile = handle;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;  // keeps the state for the signer
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE: no interactive user.
  const HWND no_user = static_cast<HWND>(INVALID_HANDLE_VALUE);

  const LONG status = api.VerifyTrust(no_user, &action, &data);
  Error result;
  if (status != ERROR_SUCCESS) {
    result = Error::Of("signature of " + path + ": " + TrustMessage(status));
  } else if (!ReadSignerSubject(api, data.hWVTStateData, subject)) {
    result = Error::Of("signature of " + path + ": no signer certificate");
  }
  // Frees the state; it has nothing to report.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  api.VerifyTrust(no_user, &action, &data);
  return result;
}

struct Signer {
  Error error;
  std::string subject;
};

// The signer of the running program's own file, worked out once per process.
const Signer& OwnSigner() {
  static const Signer own = [] {
    Signer signer;
    if (Error error = Verify(ExecutablePath(), nullptr, signer.subject)) {
      signer.error = Error::Of("this program: " + error.Message());
    }
    return signer;
  }();
  return own;
}

}  // namespace

Error SignerSubject(const fs::File& file, std::string& subject) {
  return Verify(file.Path(), file.Handle(), subject);
}

Error VerifySamePublisher(const fs::File& file) {
  const Signer& own = OwnSigner();
  if (own.error) return own.error;
  std::string subject;
  if (Error error = SignerSubject(file, subject)) return error;
  if (subject != own.subject) {
    return Error::Of("publisher of " + file.Path() + " differs from this program's");
  }
  return {};
}

}  // namespace platform::signature
