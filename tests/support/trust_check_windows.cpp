// Usage: trust_check.exe CA.der EXE...
// Trusts the certificate CA.der as a root of the current user for the run, asks WinVerifyTrust
// (Authenticode, no revocation lookups, nothing fetched) about each EXE and prints one line per
// EXE: "0x%08X path", the HRESULT, 0 meaning a valid signature. Removes the root again on the way
// out. Exit status: 0 when every EXE was asked about, 2 on a usage or setup error. For the Wine
// prefix of the tests: Windows asks the user before it adds a root of the current user.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The current user's root store, with the throwaway CA in it for as long as this lives.
class TemporaryRoot {
public:
    explicit TemporaryRoot(const std::vector<BYTE>& der) {
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (store_ != nullptr)
            CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added_);
    }
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;
    ~TemporaryRoot() {
        if (added_ != nullptr) CertDeleteCertificateFromStore(added_);  // also frees the context
        if (store_ != nullptr) CertCloseStore(store_, 0);
    }
    bool ok() const { return added_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

LONG verify(const wchar_t* path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: trust_check.exe CA.der EXE...\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<BYTE> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TemporaryRoot root(der);
    if (!root.ok()) {
        std::fprintf(stderr, "trust_check: cannot add the CA to the user's root store: 0x%08lX\n", GetLastError());
        return 2;
    }
    for (int i = 2; i < argc; ++i) std::printf("0x%08lX %ls\n", static_cast<unsigned long>(verify(argv[i])), argv[i]);
    return 0;
}
