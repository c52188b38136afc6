// The key readers and writers of <Corvane/keys.h> against keys that the
// openssl tool makes in every form, with OpenSSL as the oracle of what each
// key holds and the openssl tool as the reader of what we write.
#include <Corvane/QVSimpleRSA.h>
#include <Corvane/keys.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "tests/support/rsa/openssl_key_files.h"
#include "tests/support/rsa/rsa_calls.h"
#include "tests/support/rsa/rsa_keys.h"
#include "tests/support/test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

bool isAllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// The ErrorCode of a result; ok for no error (a default std::error_code).
ErrorCode codeOf(const KeyStatus& status) {
    if (!status.error) return ErrorCode::ok;
    EXPECT_EQ(&status.error.category(), &errorCategory()) << status.error.message();
    return static_cast<ErrorCode>(status.error.value());
}

template <typename Record>
bool sameRecord(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Bytes fileBytes(const std::string& path) { return bytesOf(readTextFile(path)); }

// What OpenSSL itself reads from the key file: the oracle's records, with
// the larger prime first as the reader promises.
struct Expected {
    RsaKey key;
    R_RSA_PRIVATE_KEY privateKey;
};
Expected expectedOf(OpensslKeyFiles& files) {
    Expected e{rsaKeyFromPem(readTextFile(files.path(KeyForm::privatePkcs8Pem))), {}};
    e.privateKey = privateKeyWithPrimeOrder(e.key, true);
    return e;
}

// Key files for the suite: one key per size, converted on demand.
class KeyReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() {
        files_.clear();
        dir_.reset();
    }
    static OpensslKeyFiles& files(unsigned bits) {
        auto it = files_.find(bits);
        if (it == files_.end()) it = files_.emplace(bits, OpensslKeyFiles(*dir_, bits)).first;
        return it->second;
    }
    static std::string write(const std::string& name, const std::string& contents) {
        return dir_->write(name, contents);
    }

    static std::unique_ptr<TempDir> dir_;
    static std::map<unsigned, OpensslKeyFiles> files_;
};
std::unique_ptr<TempDir> KeyReaders::dir_;
std::map<unsigned, OpensslKeyFiles> KeyReaders::files_;

constexpr unsigned kSizes[] = {512, 768, 1000, 1024};

}  // namespace

TEST_F(KeyReaders, PublicKeysInEveryFormGiveOneRecordThatOpensslDecrypts) {
    R_RANDOM_STRUCT pool = seededTestPool(16);
    for (unsigned bits : kSizes) {
        OpensslKeyFiles& f = files(bits);
        Expected expected = expectedOf(f);
        for (KeyForm form : {KeyForm::publicSpkiPem, KeyForm::publicSpkiDer, KeyForm::publicPkcs1Pem,
                             KeyForm::publicPkcs1Der, KeyForm::certificatePem, KeyForm::certificateDer,
                             KeyForm::privatePkcs8Pem, KeyForm::privatePkcs1Der}) {
            SCOPED_TRACE(f.path(form));
            R_RSA_PUBLIC_KEY key;
            KeyStatus status = loadRsaPublicKeyFile(f.path(form).c_str(), key);
            ASSERT_TRUE(status) << status.error.message();
            EXPECT_EQ(status.modulusBits, bits);
            EXPECT_EQ(key.bits, bits);
            EXPECT_TRUE(sameRecord(key, expected.key.publicKey));

            // The same bytes given directly read alike.
            R_RSA_PUBLIC_KEY fromBytes;
            ASSERT_TRUE(loadRsaPublicKey(fileBytes(f.path(form)), fromBytes));
            EXPECT_TRUE(sameRecord(fromBytes, key));

            Bytes message = bytesOf("to " + std::to_string(bits) + " bits");
            RsaResult block = callPublicEncrypt(key, message, pool);
            ASSERT_EQ(block.status, 0);
            EXPECT_EQ(opensslPrivateDecrypt(expected.key, block.out, RSA_PKCS1_PADDING), message);
        }
    }
}

TEST_F(KeyReaders, PrivateKeysInEveryFormGiveTheCrtRecordWithTheLargerPrimeFirst) {
    for (unsigned bits : kSizes) {
        OpensslKeyFiles& f = files(bits);
        Expected expected = expectedOf(f);
        for (KeyForm form : {KeyForm::privatePkcs8Pem, KeyForm::privatePkcs8Der, KeyForm::privatePkcs1Pem,
                             KeyForm::privatePkcs1Der}) {
            SCOPED_TRACE(f.path(form));
            R_RSA_PRIVATE_KEY key;
            KeyStatus status = loadRsaPrivateKeyFile(f.path(form).c_str(), key);
            ASSERT_TRUE(status) << status.error.message();
            EXPECT_EQ(status.modulusBits, bits);
            EXPECT_TRUE(sameRecord(key, expected.privateKey));
            EXPECT_GT(std::memcmp(key.prime[0], key.prime[1], sizeof key.prime[0]), 0);

            Bytes message = bytesOf("secret of " + std::to_string(bits));
            auto block = opensslPublicEncrypt(expected.key, message, RSA_PKCS1_PADDING);
            ASSERT_TRUE(block);
            RsaResult back = callPrivateDecrypt(key, *block);
            EXPECT_EQ(back.status, 0);
            EXPECT_EQ(back.out, message);
        }
    }
}

TEST_F(KeyReaders, SmallerPrimeFirstIsReorderedWithItsCoefficient) {
    const RsaKey& key = cachedRsaKey(768);
    // The same key with the smaller prime first, written by OpenSSL.
    R_RSA_PRIVATE_KEY smallerFirst = privateKeyWithPrimeOrder(key, false);
    RsaComponents parts = key.parts;
    parts.p.assign(smallerFirst.prime[0], smallerFirst.prime[0] + MAX_RSA_PRIME_LEN);
    parts.q.assign(smallerFirst.prime[1], smallerFirst.prime[1] + MAX_RSA_PRIME_LEN);
    parts.dP.assign(smallerFirst.primeExponent[0], smallerFirst.primeExponent[0] + MAX_RSA_PRIME_LEN);
    parts.dQ.assign(smallerFirst.primeExponent[1], smallerFirst.primeExponent[1] + MAX_RSA_PRIME_LEN);
    parts.qInv.assign(smallerFirst.coefficient, smallerFirst.coefficient + MAX_RSA_PRIME_LEN);
    RsaKey reordered = rsaKeyFromComponents(parts);

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio.get(), reordered.evp.get(), nullptr, nullptr, 0, nullptr, nullptr),
              1);
    char* text = nullptr;
    long length = BIO_get_mem_data(bio.get(), &text);
    R_RSA_PRIVATE_KEY record;
    ASSERT_TRUE(loadRsaPrivateKey(std::string_view(text, static_cast<std::size_t>(length)), record));
    EXPECT_TRUE(sameRecord(record, privateKeyWithPrimeOrder(key, true)));
}

TEST_F(KeyReaders, EncryptedPrivateKeysOpenOnlyWithTheirPassphrase) {
    OpensslKeyFiles& f = files(768);
    Expected expected = expectedOf(f);
    for (KeyForm form :
         {KeyForm::encryptedPkcs8Pem, KeyForm::encryptedPkcs8Der, KeyForm::encryptedPkcs1Pem}) {
        const std::string& path = f.path(form);
        SCOPED_TRACE(path);
        R_RSA_PRIVATE_KEY key;
        KeyStatus status = loadRsaPrivateKeyFile(path.c_str(), key, kKeyFilePassphrase);
        ASSERT_TRUE(status) << status.error.message();
        EXPECT_TRUE(sameRecord(key, expected.privateKey));

        // A callback is asked once and may answer in the buffer it is given.
        int calls = 0;
        status = loadRsaPrivateKeyFile(path.c_str(), key, [&](std::span<char> buffer) {
            calls++;
            std::size_t n = std::strlen(kKeyFilePassphrase);
            std::memcpy(buffer.data(), kKeyFilePassphrase, n);
            return n;
        });
        EXPECT_TRUE(status) << status.error.message();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(sameRecord(key, expected.privateKey));

        // The public half needs the passphrase as well.
        R_RSA_PUBLIC_KEY publicKey;
        EXPECT_TRUE(loadRsaPublicKeyFile(path.c_str(), publicKey, std::string(kKeyFilePassphrase)));
        EXPECT_TRUE(sameRecord(publicKey, expected.key.publicKey));
        EXPECT_EQ(loadRsaPublicKeyFile(path.c_str(), publicKey).error, ErrorCode::keyEncrypted);

        const struct {
            const char* name;
            KeyPassphrase passphrase;
            ErrorCode code;
        } refusals[] = {
            {"no passphrase", {}, ErrorCode::keyEncrypted},
            {"wrong passphrase", "not it", ErrorCode::wrongPassphrase},
            {"declining callback", KeyPassphrase([](std::span<char>) { return std::size_t{0}; }),
             ErrorCode::keyEncrypted},
            {"throwing callback",
             KeyPassphrase([](std::span<char>) -> std::size_t { throw std::runtime_error("no terminal"); }),
             ErrorCode::keyEncrypted},
            {"overlong answer", KeyPassphrase([](std::span<char> b) { return b.size() + 1; }),
             ErrorCode::keyEncrypted},
        };
        for (const auto& r : refusals) {
            std::memset(&key, 0x5A, sizeof key);
            status = loadRsaPrivateKeyFile(path.c_str(), key, r.passphrase);
            EXPECT_EQ(status.error, r.code) << r.name;
            EXPECT_TRUE(isAllZero(&key, sizeof key)) << r.name;
        }
    }
}

TEST_F(KeyReaders, KeysBeyondTheRecordsAreRefusedWithTheirSize) {
    OpensslKeyFiles& big = files(2048);
    for (KeyForm form : {KeyForm::publicSpkiPem, KeyForm::certificateDer, KeyForm::privatePkcs8Pem}) {
        R_RSA_PUBLIC_KEY key;
        KeyStatus status = loadRsaPublicKeyFile(big.path(form).c_str(), key);
        EXPECT_EQ(status.error, ErrorCode::keyTooLarge) << big.path(form);
        EXPECT_EQ(status.modulusBits, 2048u);
        EXPECT_TRUE(isAllZero(&key, sizeof key));
    }
    R_RSA_PRIVATE_KEY priv;
    KeyStatus status = loadRsaPrivateKeyFile(big.path(KeyForm::privatePkcs8Pem).c_str(), priv);
    EXPECT_EQ(status.error, ErrorCode::keyTooLarge);
    EXPECT_EQ(status.modulusBits, 2048u);
    EXPECT_TRUE(isAllZero(&priv, sizeof priv));
    EXPECT_NE(status.error.message().find("1024"), std::string::npos);

    OpensslKeyFiles threePrimes(*dir_, 1024, "rsa_keygen_primes:3");
    EXPECT_EQ(loadRsaPrivateKeyFile(threePrimes.path(KeyForm::privatePkcs8Pem).c_str(), priv).error,
              ErrorCode::multiPrimeKey);

    // A 1000-bit modulus of a 600-bit and a 400-bit prime: the larger prime
    // does not fit its 64-byte field.
    std::optional<RsaComponents> parts;
    while (!parts) {
        std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_new(), BN_free), q(BN_new(), BN_free);
        BN_generate_prime_ex(p.get(), 600, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q.get(), 400, 0, nullptr, nullptr, nullptr);
        parts = rsaComponentsFromPrimes(p.get(), q.get(), 65537);
    }
    RsaKey unbalanced = rsaKeyFromComponents(*parts);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(
        PEM_write_bio_PrivateKey(bio.get(), unbalanced.evp.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* text = nullptr;
    long length = BIO_get_mem_data(bio.get(), &text);
    status = loadRsaPrivateKey(std::string_view(text, static_cast<std::size_t>(length)), priv);
    EXPECT_EQ(status.error, ErrorCode::keyDoesNotFit);
    EXPECT_EQ(status.modulusBits, 1000u);
    EXPECT_TRUE(isAllZero(&priv, sizeof priv));
}

TEST_F(KeyReaders, MalformedOrForeignInputIsRefused) {
    OpensslKeyFiles& f = files(512);
    std::string spki = readTextFile(f.path(KeyForm::publicSpkiPem));
    Bytes der = fileBytes(f.path(KeyForm::privatePkcs8Der));
    std::string ecKey = dir_->file("ec.pem");
    runOracle(
        {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ecKey});
    std::string ecCert = dir_->file("ec.crt");
    runOracle(
        {"openssl", "req", "-x509", "-new", "-key", ecKey, "-subj", "/CN=ec", "-days", "2", "-out", ecCert});
    // A PKCS #1 RSAPublicKey whose modulus has 88 bits (and exponent 65537).
    const Bytes tiny = fromHex("3013020c00c3a5f1e2d4b6c8e0f1a3b50203010001");

    const struct {
        const char* name;
        Bytes bytes;
        ErrorCode forPublic, forPrivate;
    } cases[] = {
        {"empty", {}, ErrorCode::keyUnreadable, ErrorCode::keyUnreadable},
        {"text", bytesOf("not a key at all"), ErrorCode::keyUnreadable, ErrorCode::keyUnreadable},
        {"PEM cut short", bytesOf(spki.substr(0, spki.size() / 2)), ErrorCode::pemDamaged,
         ErrorCode::pemDamaged},
        {"PEM of junk", bytesOf("-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n"),
         ErrorCode::keyUnreadable, ErrorCode::notPrivateKey},
        {"DER cut short", Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(der.size() / 2)),
         ErrorCode::keyDamaged, ErrorCode::keyDamaged},
        {"public key as private", bytesOf(spki), ErrorCode::ok, ErrorCode::notPrivateKey},
        {"EC key", fileBytes(ecKey), ErrorCode::keyOtherAlgorithm, ErrorCode::keyOtherAlgorithm},
        {"EC certificate", fileBytes(ecCert), ErrorCode::keyOtherAlgorithm, ErrorCode::notPrivateKey},
        {"88-bit modulus", tiny, ErrorCode::keyTooSmall, ErrorCode::notPrivateKey},
    };
    for (const auto& c : cases) {
        R_RSA_PUBLIC_KEY pub;
        R_RSA_PRIVATE_KEY priv;
        std::memset(&pub, 0x5A, sizeof pub);
        std::memset(&priv, 0x5A, sizeof priv);
        EXPECT_EQ(codeOf(loadRsaPublicKey(c.bytes, pub)), c.forPublic) << c.name;
        EXPECT_EQ(codeOf(loadRsaPrivateKey(c.bytes, priv)), c.forPrivate) << c.name;
        if (c.forPublic != ErrorCode::ok) {
            EXPECT_TRUE(isAllZero(&pub, sizeof pub)) << c.name;
        }
        EXPECT_TRUE(isAllZero(&priv, sizeof priv)) << c.name;
    }
}

TEST_F(KeyReaders, UnreadableFilesReportTheSystemsReason) {
    R_RSA_PUBLIC_KEY pub;
    R_RSA_PRIVATE_KEY priv;
    KeyStatus missing = loadRsaPublicKeyFile(dir_->file("absent.pem").c_str(), pub);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(missing.error.message(), std::strerror(ENOENT));
    EXPECT_EQ(loadRsaPrivateKeyFile(dir_->path().c_str(), priv).error, std::errc::is_a_directory);
    std::string huge = write("huge.pem", std::string((1 << 20) + 1, 'A'));
    EXPECT_EQ(loadRsaPrivateKeyFile(huge.c_str(), priv).error, std::errc::file_too_large);
    EXPECT_TRUE(isAllZero(&priv, sizeof priv));
}

TEST_F(KeyReaders, WrittenPemReadsBackWithOpensslAndWithUs) {
    for (unsigned bits : {512u, 1000u, 1024u}) {
        OpensslKeyFiles& f = files(bits);
        Expected expected = expectedOf(f);
        const R_RSA_PUBLIC_KEY& pub = expected.key.publicKey;
        const R_RSA_PRIVATE_KEY& priv = expected.privateKey;

        for (RsaKeyFormat format : {RsaKeyFormat::standard, RsaKeyFormat::pkcs1}) {
            bool pkcs1 = format == RsaKeyFormat::pkcs1;
            std::string pem;
            ASSERT_FALSE(rsaPublicKeyToPem(pub, pem, format));
            EXPECT_EQ(
                pem.rfind(pkcs1 ? "-----BEGIN RSA PUBLIC KEY-----\n" : "-----BEGIN PUBLIC KEY-----\n", 0),
                0u);
            std::string path = write("out.pub.pem", pem);
            std::string modulus = runOracle(
                {"openssl", "rsa", pkcs1 ? "-RSAPublicKey_in" : "-pubin", "-in", path, "-noout", "-modulus"});
            EXPECT_EQ(modulus, "Modulus=" + f.modulusHex() + "\n");
            R_RSA_PUBLIC_KEY back;
            ASSERT_TRUE(loadRsaPublicKey(pem, back));
            EXPECT_TRUE(sameRecord(back, pub));

            for (std::string passphrase : {"", "export passphrase"}) {
                SCOPED_TRACE(std::to_string(bits) + (pkcs1 ? " pkcs1 " : " pkcs8 ") + passphrase);
                ASSERT_FALSE(rsaPrivateKeyToPem(priv, pem, format, passphrase));
                const char* header =
                    passphrase.empty()
                        ? (pkcs1 ? "-----BEGIN RSA PRIVATE KEY-----\n" : "-----BEGIN PRIVATE KEY-----\n")
                        : (pkcs1 ? "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: "
                                 : "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
                EXPECT_EQ(pem.rfind(header, 0), 0u);
                path = write("out.pem", pem);
                std::string check = runOracle(
                    {"openssl", "rsa", "-in", path, "-passin", "pass:" + passphrase, "-check", "-noout"});
                EXPECT_EQ(check, "RSA key ok\n");
                R_RSA_PRIVATE_KEY privBack;
                ASSERT_TRUE(loadRsaPrivateKey(pem, privBack, passphrase));
                EXPECT_TRUE(sameRecord(privBack, priv));
            }
        }
    }
}

TEST(KeyWriters, RefuseRecordsTheReadersWouldRefuse) {
    const RsaKey& key = cachedRsaKey(512);
    std::string pem = "unchanged";
    R_RSA_PUBLIC_KEY pub{};
    EXPECT_EQ(rsaPublicKeyToPem(pub, pem), ErrorCode::keyTooSmall);
    pub = key.publicKey;
    pub.modulus[MAX_RSA_MODULUS_LEN - 1] &= 0xFE;
    EXPECT_EQ(rsaPublicKeyToPem(pub, pem), ErrorCode::keyInvalid);
    pub = key.publicKey;
    std::memset(pub.exponent, 0, sizeof pub.exponent);
    EXPECT_EQ(rsaPublicKeyToPem(pub, pem), ErrorCode::keyInvalid);
    RsaHexKey hex;
    EXPECT_EQ(rsaPublicKeyToHex(pub, hex), ErrorCode::keyInvalid);

    R_RSA_PRIVATE_KEY priv = key.privateKey;
    std::memset(priv.privateExponent, 0, sizeof priv.privateExponent);
    EXPECT_EQ(rsaPrivateKeyToPem(priv, pem), ErrorCode::keyIncomplete);
    priv = key.privateKey;
    std::memset(priv.coefficient, 0, sizeof priv.coefficient);
    EXPECT_EQ(rsaPrivateKeyToPem(priv, pem), ErrorCode::keyIncomplete);
    EXPECT_EQ(pem, "unchanged");
}

TEST(KeyHex, RoundTripsAndMatchesWhatQVSimpleRSASets) {
    for (unsigned bits : {512u, 768u, 1000u, 1024u}) {
        const RsaKey& key = cachedRsaKey(bits);
        RsaHexKey hex;
        ASSERT_FALSE(rsaPublicKeyToHex(key.publicKey, hex));
        std::string upper = toHex(key.parts.n);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(hex.modulus, upper);
        EXPECT_EQ(hex.exponent, "010001");
        EXPECT_EQ(hex.modulus.size() % 2, 0u);
        EXPECT_NE(hex.modulus.substr(0, 2), "00");

        R_RSA_PUBLIC_KEY back;
        KeyStatus status = rsaPublicKeyFromHex(hex.modulus, hex.exponent, back);
        ASSERT_TRUE(status) << status.error.message();
        EXPECT_EQ(status.modulusBits, bits);
        EXPECT_TRUE(sameRecord(back, key.publicKey));

        // The class reads the same texts into the same fields; it records 512
        // bits for every modulus text of up to 128 digits, the true size above.
        Ref<QVSimpleRSA> rsa = make_ref<QVSimpleRSA>();
        ASSERT_EQ(rsa->setPublicKey(hex.modulus.c_str(), hex.exponent.c_str()), 0);
        EXPECT_EQ(std::memcmp(rsa->_publicKey->modulus, back.modulus, sizeof back.modulus), 0);
        EXPECT_EQ(std::memcmp(rsa->_publicKey->exponent, back.exponent, sizeof back.exponent), 0);
        EXPECT_EQ(rsa->_publicKey->bits, bits);

        // Lower case, leading zeros and an odd digit count read alike.
        std::string lower = hex.modulus;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        R_RSA_PUBLIC_KEY variant;
        ASSERT_TRUE(rsaPublicKeyFromHex("000" + lower, "10001", variant));
        EXPECT_TRUE(sameRecord(variant, back));
    }
}

TEST(KeyHex, RefusesTextsThatAreNoUsableKey) {
    RsaHexKey good;
    ASSERT_FALSE(rsaPublicKeyToHex(cachedRsaKey(512).publicKey, good));
    std::string odd97 = "1" + std::string(23, '0') + "1";  // 97 bits, odd
    const struct {
        const char* name;
        std::string modulus, exponent;
        ErrorCode code;
        unsigned modulusBits;  // as KeyStatus reports it: 0 when the modulus text is not read
    } cases[] = {
        {"empty modulus", "", "03", ErrorCode::keyInvalid, 0},
        {"empty exponent", good.modulus, "", ErrorCode::keyInvalid, 512},
        {"prefix", "0x" + good.modulus, "03", ErrorCode::keyInvalid, 0},
        {"blank", good.modulus.substr(0, 10) + " " + good.modulus.substr(10), "03", ErrorCode::keyInvalid, 0},
        {"letter z", good.modulus, "0z", ErrorCode::keyInvalid, 512},
        {"zero exponent", good.modulus, "0000", ErrorCode::keyInvalid, 512},
        {"even modulus", good.modulus.substr(0, good.modulus.size() - 1) + "2", "03", ErrorCode::keyInvalid,
         512},
        {"95-bit modulus", "7" + std::string(22, 'F') + "F", "03", ErrorCode::keyTooSmall, 95},
        {"1028-bit modulus", "F" + std::string(256, '1'), "03", ErrorCode::keyTooLarge, 1028},
        {"exponent longer than its field", good.modulus, "1" + std::string(256, '1'),
         ErrorCode::keyDoesNotFit, 512},
    };
    for (const auto& c : cases) {
        R_RSA_PUBLIC_KEY key;
        std::memset(&key, 0x5A, sizeof key);
        KeyStatus status = rsaPublicKeyFromHex(c.modulus, c.exponent, key);
        EXPECT_EQ(status.error, c.code) << c.name;
        EXPECT_EQ(status.modulusBits, c.modulusBits) << c.name;
        EXPECT_TRUE(isAllZero(&key, sizeof key)) << c.name;
    }
    R_RSA_PUBLIC_KEY smallest;
    EXPECT_TRUE(rsaPublicKeyFromHex(odd97, "03", smallest));
    EXPECT_EQ(smallest.bits, 97u);
}

TEST_F(KeyReaders, EveryEncryptionTheOpensslToolWritesOpens) {
    OpensslKeyFiles& f = files(512);
    Expected expected = expectedOf(f);
    const std::string plain = f.path(KeyForm::privatePkcs8Pem);
    const std::vector<std::vector<std::string>> commands = {
        {"pkcs8", "-topk8", "-v2", "aes-128-cbc", "-v2prf", "hmacWithSHA1"},
        {"pkcs8", "-topk8", "-v2", "aes-192-cbc", "-v2prf", "hmacWithSHA224"},
        {"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-v2prf", "hmacWithSHA384"},
        {"pkcs8", "-topk8", "-v2", "des3", "-v2prf", "hmacWithSHA512"},
        {"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-outform", "DER"},
        {"pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES"},
        {"pkcs8", "-topk8", "-v1", "PBE-SHA1-2DES", "-outform", "DER"},
        {"pkcs8", "-topk8", "-v1", "PBE-MD5-DES", "-provider", "legacy", "-provider", "default"},
        {"pkcs8", "-topk8", "-v1", "PBE-SHA1-DES", "-provider", "legacy", "-provider", "default"},
        {"rsa", "-traditional", "-aes192"},
        {"rsa", "-traditional", "-aes256"},
        {"rsa", "-traditional", "-des3"},
    };
    for (std::vector<std::string> argv : commands) {
        std::string out = dir_->file("variant.key");
        argv.insert(argv.begin(), "openssl");
        for (const char* a : {"-in", plain.c_str(), "-passout", "pass:variant", "-out", out.c_str()})
            argv.emplace_back(a);
        runOracle(argv);
        SCOPED_TRACE(argv[1] + " " + argv[3]);
        R_RSA_PRIVATE_KEY key;
        KeyStatus status = loadRsaPrivateKeyFile(out.c_str(), key, "variant");
        ASSERT_TRUE(status) << status.error.message();
        EXPECT_TRUE(sameRecord(key, expected.privateKey));
        EXPECT_EQ(loadRsaPrivateKeyFile(out.c_str(), key, "wrong").error, ErrorCode::wrongPassphrase);
    }
}

TEST_F(KeyReaders, PemTextAroundAndBetweenObjectsIsHandledAsOpensslDoes) {
    OpensslKeyFiles& f = files(512);
    Expected expected = expectedOf(f);
    const std::string priv = readTextFile(f.path(KeyForm::privatePkcs1Pem));
    const std::string pub = readTextFile(f.path(KeyForm::publicSpkiPem));
    std::string crlf;
    for (char c : priv) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const struct {
        const char* name;
        std::string text;
        ErrorCode forPrivate, forPublic;
    } cases[] = {
        {"text around", "Bag Attributes\n" + priv + "trailing words\n", ErrorCode::ok, ErrorCode::ok},
        {"CRLF lines", crlf, ErrorCode::ok, ErrorCode::ok},
        {"public then private", pub + priv, ErrorCode::ok, ErrorCode::ok},
        {"END label differs", priv.substr(0, priv.rfind("-----END")) + "-----END PUBLIC KEY-----\n",
         ErrorCode::pemDamaged, ErrorCode::pemDamaged},
        {"damaged Base64", priv.substr(0, 40) + "*" + priv.substr(41), ErrorCode::pemDamaged,
         ErrorCode::pemDamaged},
        {"an EC key's label", "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n",
         ErrorCode::keyOtherAlgorithm, ErrorCode::keyOtherAlgorithm},
    };
    for (const auto& c : cases) {
        R_RSA_PRIVATE_KEY key;
        R_RSA_PUBLIC_KEY publicKey;
        EXPECT_EQ(codeOf(loadRsaPrivateKey(c.text, key)), c.forPrivate) << c.name;
        EXPECT_EQ(codeOf(loadRsaPublicKey(c.text, publicKey)), c.forPublic) << c.name;
        if (c.forPrivate == ErrorCode::ok) {
            EXPECT_TRUE(sameRecord(key, expected.privateKey)) << c.name;
        }
        if (c.forPublic == ErrorCode::ok) {
            EXPECT_TRUE(sameRecord(publicKey, expected.key.publicKey)) << c.name;
        }
    }
}

TEST_F(KeyReaders, WrittenDerReadsBackWithOpensslAndWithUs) {
    OpensslKeyFiles& f = files(768);
    Expected expected = expectedOf(f);
    // The plain forms are byte for byte what the openssl tool writes.
    const struct {
        RsaKeyFormat format;
        KeyForm publicForm, privateForm;
    } forms[] = {{RsaKeyFormat::standard, KeyForm::publicSpkiDer, KeyForm::privatePkcs8Der},
                 {RsaKeyFormat::pkcs1, KeyForm::publicPkcs1Der, KeyForm::privatePkcs1Der}};
    for (const auto& form : forms) {
        std::vector<std::uint8_t> der;
        ASSERT_FALSE(rsaPublicKeyToDer(expected.key.publicKey, der, form.format));
        EXPECT_EQ(der, fileBytes(f.path(form.publicForm)));
        ASSERT_FALSE(rsaPrivateKeyToDer(expected.privateKey, der, form.format));
        R_RSA_PRIVATE_KEY back;
        ASSERT_TRUE(loadRsaPrivateKey(der, back));
        EXPECT_TRUE(sameRecord(back, expected.privateKey));
    }
    std::vector<std::uint8_t> der;
    EXPECT_EQ(rsaPrivateKeyToDer(expected.privateKey, der, RsaKeyFormat::pkcs1, "x"),
              ErrorCode::invalidInput);
    ASSERT_FALSE(rsaPrivateKeyToDer(expected.privateKey, der, RsaKeyFormat::standard, "der passphrase"));
    std::string path = write("out.p8.der", std::string(der.begin(), der.end()));
    EXPECT_EQ(runOracle({"openssl", "rsa", "-inform", "DER", "-in", path, "-passin", "pass:der passphrase",
                         "-check", "-noout"}),
              "RSA key ok\n");
    R_RSA_PRIVATE_KEY back;
    ASSERT_TRUE(loadRsaPrivateKey(der, back, "der passphrase"));
    EXPECT_TRUE(sameRecord(back, expected.privateKey));
}
