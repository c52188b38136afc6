// The fixed RSA keys of the envelope fuzz target and its seed maker: a
// 512-bit and a 1024-bit key made once for them with `openssl genrsa`. They
// protect nothing; they are here so that every run, and every seed, is under
// the same keys.
#ifndef CORVANE_FUZZ_FUZZ_RSA_KEYS_H
#define CORVANE_FUZZ_FUZZ_RSA_KEYS_H

#include <Corvane/corvane.hpp>

#include <string_view>

namespace corvane::fuzz {

constexpr std::string_view kFuzzKey512Pem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIBOgIBAAJBALiWrIDTuwZE1IImW3UpcqO0ObOiCvjsYx62cirMmHDpLYLBRbFB\n"
    "tHeDeGsam478R4p5zAXCeyqgQlpJhso0AyECAwEAAQJAaoTwmQsWAyEXLN/rqSm4\n"
    "8QUgwyuAf3MSI/gO2+njEkxSIMvN70t6ylccLk8itTFeCBsD95RIBR/38AXNvSb9\n"
    "bQIhAODv+FmkCHqM1z2JT7EIs0666c5x30mOYe7XxjQ8eZX3AiEA0hRI34V69BaJ\n"
    "gEab9zNpH6DXiFHQESuNRFAzO3buiacCIAEM3cn9XBTGZ5Lf+0FGWx/4+3J9UZ+U\n"
    "TJzC4SgJSEANAiEAuEgE+NZtWcqfSYAm9n0JnS4Jg1JJE5bBsAguON6GNwcCIGYW\n"
    "ZEYXTEf3r00WvTSNJX0tse/dUD3TqQ66sjw+XVO4\n"
    "-----END RSA PRIVATE KEY-----\n";

constexpr std::string_view kFuzzKey1024Pem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICWwIBAAKBgQCv+h4EGWv9JxL4NA5i1mp2buWySpfLa9NkCrFrZn1RCCp5qcS4\n"
    "Fb+nQo5aT5RoUcF5UPPFmjnBV5KGKvyCiu3nTDbaFliZtTsv5VIusIfs74jc7u9T\n"
    "fX2l6Z4dMgCNddbiNqhUT7LXs1WzAdA0BQAuOCWp/IeRQTJB2hEakQRQGwIDAQAB\n"
    "AoGAHHJQG9WIMVn5pQm1MaD7gL2Yf+Oy+f0qJMfdukDNDSZGx3f8Bs3tNzp5DHxE\n"
    "v0BICDZf0ZeGsoxXcTzNqMSQhEib8wkoCvwTZgYqMOqCut8Kc14Pr5gIfcmfU1lh\n"
    "DsQCeSrOwaZ9/jOAq6mRdbJtSiE3O2hRbKYwuHzBA5485iECQQDWK9KgqAGsqxqm\n"
    "+g4G+GRc86tV0XVUeCjohnF0rWmSyINoWEaLuaJ0Cezfy2/q4sfVhcgyCuiiSKdC\n"
    "sGMKL6QDAkEA0linjDvHWEv8ExWZtcvpYbCih/uP+GZw61FBfq4kAZH9ohfiVe+3\n"
    "/XNT1BWy8qeC74ULURBUWAdbukiXdEKECQJANFsQKXAIwMIvSMR2K2QLfOGgb+E9\n"
    "coHRVk6Pa7t8xII6BYcW789YlE9c1bSwzlXUDjGfKAScrBdgtB/UhkfxKwJAME0N\n"
    "REVh1CO2oYc/QaCuWbFe0QzyFV8opNCG0pkYSYgFjtgfMA6Y2ElIQZYt/kx645dQ\n"
    "bu/p/kDKTm9m39p6SQJAYtF9SNAeq6Qf3M4ob6lY02AuyijqVyyLfjepTuAJo3IJ\n"
    "hF3ujVlJhRkAz9KWmS457dxjuofRPzflXm7rkFue1g==\n"
    "-----END RSA PRIVATE KEY-----\n";

inline v1::ByteView pemBytes(std::string_view pem) {
    return {reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()};
}

// The key a fuzz input's key bit selects: 512 bits (0) or 1024 bits (1).
inline const v1::RsaPrivateKey& fuzzRsaKey(bool large) {
    static const v1::RsaPrivateKey key512 = v1::RsaPrivateKey::fromEncoded(pemBytes(kFuzzKey512Pem));
    static const v1::RsaPrivateKey key1024 = v1::RsaPrivateKey::fromEncoded(pemBytes(kFuzzKey1024Pem));
    return large ? key1024 : key512;
}

}  // namespace corvane::fuzz

#endif
