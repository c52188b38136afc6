// A DEMONSTRATION RSA key pair of 512 bits for `corvane demo`.
//
// It was made once with `openssl genpkey -algorithm RSA -pkeyopt
// rsa_keygen_bits:512` and is published here, so it protects nothing: never
// use it, or any 512-bit key, for real data. PKCS #8 PEM, as the library's
// key reader takes it.
#ifndef CORVANE_TOOL_DEMO_KEY_H
#define CORVANE_TOOL_DEMO_KEY_H

namespace corvane::tool::demo_key {

inline constexpr char kPrivateKeyPem[] =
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

}  // namespace corvane::tool::demo_key

#endif
