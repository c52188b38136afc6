// A DEMONSTRATION 512-bit RSA key pair shared by the tour's RSA examples,
// read with the library's key reader. It is published, so it protects
// nothing: never use it for real data.
#ifndef CORVANE_TOUR_KEY_H
#define CORVANE_TOUR_KEY_H

#include <Corvane/keys.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tour {

// PKCS #8 PEM, as `openssl genpkey` writes it.
inline constexpr std::string_view kDemoKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEAte1pV4omVa7n4AKS\n"
    "jLGkWMVtKrPUpxJGIav9tuG/0TBjsEOSPc51OzD9eStoXL93/wpm6H/Sf4G50/o4\n"
    "I/k4OQIDAQABAkAvvllp5tB+pgMmL6akE66MuWsXzM/e9JXBGnDgAMilLfuFuURR\n"
    "ITpfdcfPlMT/hjMTyPwpv04qd2vsOzf9qbyBAiEA2GpsRhAbH02ePZGwMzNL5bDG\n"
    "E81yHn0IMUtmuFwjlPECIQDXNBY6n6nn/r9t2uFaGeEVVcC+45JbG4B6iELwwaG3\n"
    "yQIgfLvSDgvIZiFpfBkVUl1VeFyLvewiwznTV/4ahVXt2DECIEJMO6Tn11Ivew3+\n"
    "5nn5iwwllPG57ja/LD+Thvvgy09xAiEA1d41h++BdBZTRlPhOnT43wHUwVp9blc0\n"
    "xhI5ubhh2RE=\n"
    "-----END PRIVATE KEY-----\n";

inline void check(const corvane::KeyStatus& status) {
    if (!status) {
        std::fprintf(stderr, "demonstration key: %s\n", status.error.message().c_str());
        std::exit(1);
    }
}

// The private record (CRT form); the caller wipes it when done.
inline R_RSA_PRIVATE_KEY privateKey() {
    R_RSA_PRIVATE_KEY key;
    check(corvane::loadRsaPrivateKey(kDemoKeyPem, key));
    return key;
}

// The public record: a private key file serves, its public half is taken.
inline R_RSA_PUBLIC_KEY publicKey() {
    R_RSA_PUBLIC_KEY key;
    check(corvane::loadRsaPublicKey(kDemoKeyPem, key));
    return key;
}

}  // namespace tour

#endif
